#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/rollup.hpp>

#include <veda/runtime/commit/path.hpp>

#include <base/utf8.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace veda::tooling::interaction {

namespace names {

namespace {

constexpr std::size_t SEGMENT_BYTES = 32;

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

void sanitize(std::string_view key, std::string& out) {
  const std::size_t start = out.size();
  const auto star = [&]() {
    if (out.size() == start || out.back() != '*') out.push_back('*');
  };
  for (std::size_t i = 0; i < key.size();) {
    char32_t cp = 0;
    const std::size_t len = base::utf8::decode(key, i, cp);
    if (len != 0 && unicode_space(cp)) {
      out.resize(start);
      out.push_back('~');
      return;
    }
    i += len == 0 ? 1 : len;
  }
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (ascii_alnum(c)) {
      std::size_t end = i;
      bool digit = false;
      while (end < key.size() && ascii_alnum(key[end])) digit |= ascii_digit(key[end++]);
      const std::string_view run = key.substr(i, end - i);
      if (!digit) out.append(run);
      else if (run.size() >= 8) star();
      else
        for (const char r : run)
          if (ascii_digit(r)) star();
          else out.push_back(r);
      i = end;
      continue;
    }
    if (c == '-' || c == '.' || c == ':' || c == '_') out.push_back(c);
    else out.push_back('_');
    char32_t cp = 0;
    const std::size_t len = base::utf8::decode(key, i, cp);
    i += len == 0 ? 1 : len;
  }
  if (out.size() - start > SEGMENT_BYTES) out.resize(start + SEGMENT_BYTES);
}

}  // namespace

std::uint64_t hash(std::string_view bytes) {
  // FNV-1a, then a final mix so that short names spread over the table.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

void normalize(std::string_view path, std::size_t n, std::string& out) {
  // The last n key segments, found from the end so that long paths cost only what is kept.
  std::vector<runtime::commit::path::DecodedKey> owned;
  std::size_t end = path.size();
  while (owned.size() < n) {
    const std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view segment = path.substr(from, end - from);
    if (!segment.empty())
      if (auto key = runtime::commit::path::decode_key_segment(segment); key && !key->view().empty()) {
        owned.push_back(std::move(*key));
      }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  // Found last segment first; written in path order.
  for (std::size_t i = owned.size(); i-- > 0;) {
    if (i + 1 != owned.size()) out.push_back('/');
    sanitize(owned[i].view(), out);
  }
}

std::pair<Name, std::uint64_t> Names::intern() {
  const std::uint64_t h = hash(scratch_);
  auto& bucket = table_[h];
  for (const Name& name : bucket)
    if (*name == scratch_) return {name, h};
  bucket.push_back(std::make_shared<const std::string>(scratch_));
  ++count_;
  return {bucket.back(), h};
}

std::pair<Name, std::uint64_t> Names::fixed(std::string_view word) {
  scratch_.assign(word);
  return intern();
}

std::pair<Name, std::uint64_t> Names::route(std::optional<std::string_view> route,
                                            std::optional<std::string_view> modal) {
  scratch_.clear();
  if (route) normalize(*route, 3, scratch_);
  if (scratch_.empty()) scratch_ = "root";
  if (modal) {
    scratch_ += "+modal:";
    const std::size_t before = scratch_.size();
    normalize(*modal, 1, scratch_);
    if (scratch_.size() == before) scratch_.push_back('*');
  }
  return intern();
}

std::pair<Name, std::uint64_t> Names::control(std::string_view path) {
  scratch_.clear();
  normalize(path, 4, scratch_);
  return intern();
}

}  // namespace names

namespace rollup {

std::size_t bucket(double ms) {
  if (!(ms > 0.1)) return 0;
  const double b = std::ceil(std::log(ms / 0.1) / std::log(1.15));
  return static_cast<std::size_t>(std::clamp(b, 0.0, static_cast<double>(BUCKETS - 1)));
}

std::uint64_t signature(std::uint64_t route, std::uint64_t control, std::string_view action) {
  return route ^ std::rotl(control, 21) ^ std::rotl(names::hash(action), 42);
}

void Rollup::add(const std::pair<names::Name, std::uint64_t>& route,
                 const std::pair<names::Name, std::uint64_t>& control, std::string_view action, bool slow,
                 bool scheduler_wait, double ms) {
  const std::uint64_t key = signature(route.second, control.second, action);
  auto [it, fresh] = index_.try_emplace(key, rolls_.size());
  if (fresh) rolls_.push_back(Roll{route.first, route.second, control.first, control.second, action});
  Roll& roll = rolls_[it->second];
  ++roll.count;
  roll.slow += slow ? 1 : 0;
  roll.scheduler_wait += scheduler_wait ? 1 : 0;
  roll.max_ms = std::max(roll.max_ms, ms);
  ++roll.histogram[bucket(ms)];
}

std::vector<Roll> Rollup::drain() {
  index_.clear();
  return std::exchange(rolls_, {});
}

}  // namespace rollup

}  // namespace veda::tooling::interaction
