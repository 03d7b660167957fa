#include <veda/runtime/commit/path.hpp>

#include <charconv>
#include <cstring>

namespace veda::runtime::commit::path {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "#" and at least one digit, nothing else.
bool is_index_segment(std::string_view s) { return s.size() > 1 && s[0] == '#' && all_digits(s.substr(1)); }

bool starts_escaped(std::string_view s) { return s.size() > 1 && s[0] == '#' && s[1] == '!'; }

std::size_t escaped_size(std::string_view key) {
  std::size_t n = key.size() + 2;
  for (char c : key)
    if (c == '%' || c == '/') n += 2;
  return n;
}

// The key of one segment without decoding it: `raw` is the segment itself for a plain key,
// or the bytes after "#!" of an escaped one (`escaped` set when a "%" may need unescaping).
struct SegmentKey {
  std::string_view raw;
  bool escaped = false;
};

std::optional<SegmentKey> segment_key(std::string_view seg) {
  if (seg.empty() || seg.find('/') != std::string_view::npos) return std::nullopt;
  if (seg.size() == 1) return SegmentKey{seg, false};
  if (is_index_segment(seg)) return std::nullopt;
  if (!starts_escaped(seg)) return SegmentKey{seg, false};
  std::string_view rest = seg.substr(2);
  return SegmentKey{rest, rest.find('%') != std::string_view::npos};
}

// Calls `emit` with each byte of the unescaped key: "%2F" is "/", "%25" is "%"; any other "%"
// (lower case, or too near the end) stays as it is.
template <class F>
void for_each_decoded(std::string_view rest, F&& emit) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A "%" with at least two more bytes after it.
    if (rest[i] == '%' && rest.size() - i >= 3 && rest[i + 1] == '2' && (rest[i + 2] == 'F' || rest[i + 2] == '5')) {
      emit(rest[i + 2] == 'F' ? '/' : '%');
      i += 2;
    } else {
      emit(rest[i]);
    }
  }
}

std::size_t key_size(const SegmentKey& k) {
  if (!k.escaped) return k.raw.size();
  std::size_t n = 0;
  for_each_decoded(k.raw, [&](char) { ++n; });
  return n;
}

bool key_equals(const SegmentKey& k, std::string_view target) {
  if (!k.escaped) return k.raw == target;
  if (key_size(k) != target.size()) return false;
  std::size_t i = 0;
  bool same = true;
  for_each_decoded(k.raw, [&](char c) { same = same && target[i++] == c; });
  return same;
}

std::size_t segment_size(std::optional<std::string_view> key, std::size_t index) {
  if (!key) {
    std::size_t n = 2;
    while (index >= 10) {
      index /= 10;
      ++n;
    }
    return n;
  }
  return key_needs_escape(*key) ? escaped_size(*key) : key->size();
}

}  // namespace

bool key_needs_escape(std::string_view key) {
  if (key.empty()) return true;
  if (key.size() > 1 && key[0] == '#' && (key[1] == '!' || all_digits(key.substr(1)))) return true;
  return key.find('/') != std::string_view::npos;
}

std::string node_path(std::string_view parent, std::optional<std::string_view> key, std::size_t index) {
  std::string path;
  path.reserve(parent.size() + 1 + segment_size(key, index));
  path.append(parent);
  push_segment(path, key, index);
  return path;
}

void push_segment(std::string& path, std::optional<std::string_view> key, std::size_t index) {
  push_segment(path, key.has_value(), key.value_or(std::string_view()), index);
}

void push_segment(std::string& path, bool keyed, std::string_view key, std::size_t index) {
  if (keyed && key_needs_escape(key)) {
    if (!path.empty()) path.push_back('/');
    push_escaped_key(path, key);
    return;
  }
  // Plain keys and indexes, the segments of nearly every node, are written in one step.
  char digits[24];
  std::string_view segment;
  if (keyed) {
    segment = key;
  } else {
    digits[0] = '#';
    const char* end = std::to_chars(digits + 1, digits + sizeof digits, index).ptr;
    segment = std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  const std::size_t at = path.size();
  const std::size_t slash = at == 0 ? 0 : 1;
  path.resize_and_overwrite(at + slash + segment.size(), [&](char* p, std::size_t n) {
    if (slash != 0) p[at] = '/';
    std::memcpy(p + at + slash, segment.data(), segment.size());
    return n;
  });
}

void push_escaped_key(std::string& path, std::string_view key) {
  path.reserve(path.size() + escaped_size(key));
  path.append("#!");
  for (char c : key) {
    if (c == '%')
      path.append("%25");
    else if (c == '/')
      path.append("%2F");
    else
      path.push_back(c);
  }
}

std::optional<DecodedKey> decode_key_segment(std::string_view segment) {
  std::optional<SegmentKey> k = segment_key(segment);
  if (!k) return std::nullopt;
  if (!k->escaped) return DecodedKey::borrowed(k->raw);
  std::string key;
  key.reserve(k->raw.size());
  for_each_decoded(k->raw, [&](char c) { key.push_back(c); });
  return DecodedKey::owned(std::move(key));
}

bool segment_matches_key(std::string_view segment, std::string_view key) {
  if (!key_needs_escape(key)) return segment == key;
  if (!starts_escaped(segment)) return false;
  std::optional<SegmentKey> k = segment_key(segment);
  return k && key_equals(*k, key);
}

std::string keyed_scope(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (std::optional<SegmentKey> k = segment_key(path.substr(start, end - start))) {
      if (!first) out.push_back('/');
      first = false;
      if (k->escaped)
        for_each_decoded(k->raw, [&](char c) { out.push_back(c); });
      else
        out.append(k->raw);
    }
    start = end + 1;
  }
  return out;
}

bool keyed_suffix_matches(std::string_view path, std::string_view suffix) {
  if (suffix.empty()) return false;
  std::size_t end = path.size();
  while (true) {
    std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (std::optional<SegmentKey> k = segment_key(path.substr(start, end - start))) {
      std::size_t n = key_size(*k);
      if (suffix.size() < n || !key_equals(*k, suffix.substr(suffix.size() - n))) return false;
      if (suffix.size() == n) return true;
      if (suffix[suffix.size() - n - 1] != '/') return false;
      suffix.remove_suffix(n + 1);
    }
    if (slash == std::string_view::npos) return false;
    end = slash;
  }
}

bool names_mark(std::string_view name, std::string_view mark, std::string_view path) {
  if (name == mark) return true;
  return name.size() > mark.size() + 1 && name.ends_with(mark) && name[name.size() - mark.size() - 1] == '/' &&
         keyed_suffix_matches(path, name.substr(0, name.size() - mark.size() - 1));
}

}  // namespace veda::runtime::commit::path
