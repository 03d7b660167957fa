#include <rivi_rodu/layout/case.hpp>

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace rivi_rodu::layout::case_ {

namespace {

// Full case mapping of UTF-8 text; empty on failure.
std::string case_map(bool lower, const char* s, std::size_t n) {
  std::string out(n * 3 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto fn = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
  struct Owned {
    UCaseMap* map = nullptr;
    Owned() {
      UErrorCode st = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &st);
    }
    ~Owned() { ucasemap_close(map); }
  };
  static thread_local Owned owned;
  UCaseMap* cm = owned.map;
  if (cm == nullptr) return {};
  int32_t len = fn(cm, out.data(), static_cast<int32_t>(out.size()), s, static_cast<int32_t>(n), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), '\0');
    status = U_ZERO_ERROR;
    len = fn(cm, out.data(), static_cast<int32_t>(out.size()), s, static_cast<int32_t>(n), &status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace

Source Source::make(bool lower, std::string source) {
  Source out;
  out.shown_ = case_map(lower, source.data(), source.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(source.data());
  const auto n = static_cast<int32_t>(source.size());
  std::uint32_t t = 0;
  out.map_.reserve(source.size() + 1);
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(s, i, n, c);
    out.map_.emplace_back(static_cast<std::uint32_t>(start), t);
    // The character's own mapping gives its share of the shown text.
    t += static_cast<std::uint32_t>(case_map(lower, source.data() + start, static_cast<std::size_t>(i - start)).size());
  }
  out.map_.emplace_back(static_cast<std::uint32_t>(source.size()), static_cast<std::uint32_t>(out.shown_.size()));
  // Context-sensitive mappings can make the pieces disagree with the whole: keep the map
  // inside the shown text and ascending.
  for (auto& [src, shown] : out.map_) shown = std::min(shown, static_cast<std::uint32_t>(out.shown_.size()));
  out.source_ = std::move(source);
  return out;
}

std::uint32_t Source::shown(std::uint32_t a, bool round_up) const {
  if (map_.empty()) return 0;
  if (round_up) {
    const auto it = std::lower_bound(map_.begin(), map_.end(), a, [](const auto& e, std::uint32_t v) { return e.first < v; });
    return it == map_.end() ? map_.back().second : it->second;
  }
  const auto it = std::upper_bound(map_.begin(), map_.end(), a, [](std::uint32_t v, const auto& e) { return v < e.first; });
  return it == map_.begin() ? map_.front().second : (it - 1)->second;
}

std::uint32_t Source::source(std::uint32_t b, bool round_up) const {
  if (map_.empty()) return 0;
  if (b > map_.back().second) return map_.back().first;
  if (round_up) {
    const auto it = std::lower_bound(map_.begin(), map_.end(), b, [](const auto& e, std::uint32_t v) { return e.second < v; });
    return it == map_.end() ? map_.back().first : it->first;
  }
  const auto it = std::upper_bound(map_.begin(), map_.end(), b, [](std::uint32_t v, const auto& e) { return v < e.second; });
  return it == map_.begin() ? map_.front().first : (it - 1)->first;
}

}  // namespace rivi_rodu::layout::case_
