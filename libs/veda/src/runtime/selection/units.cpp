// Click units over plain text, and the rules that keep a selection on its element.
#include <veda/runtime/selection/selectable.hpp>

#include <rivi_rodu/segmenter.hpp>

#include <algorithm>

namespace veda::runtime::selection::selectable {
namespace {

bool su_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::uint64_t su_back_to_boundary(std::string_view text, std::uint64_t at) {
  while (at > 0 && !su_boundary(text, at)) --at;
  return at;
}

std::uint64_t su_prev(std::string_view text, std::uint64_t at) {
  return at == 0 ? 0 : su_back_to_boundary(text, at - 1);
}

// A path split after its last keyed segment: the head's keyed segments and the tail.
struct KeyedSplit {
  std::vector<std::string_view> keyed;
  std::string_view tail;
};

bool su_unkeyed(std::string_view segment) {
  return segment.size() >= 2 && segment[0] == '#' &&
         std::all_of(segment.begin() + 1, segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<KeyedSplit> su_split(std::string_view path) {
  KeyedSplit out;
  std::size_t head_end = std::string_view::npos;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, slash - at);
    if (!su_unkeyed(segment) && !segment.empty()) {
      out.keyed.push_back(segment);
      head_end = slash;
    }
    at = slash + 1;
  }
  if (head_end == std::string_view::npos) return std::nullopt;
  out.tail = path.substr(head_end);
  return out;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> unit_at(std::string_view text, std::uint64_t length, std::uint64_t index,
                                                phase::SelectUnit unit) {
  length = std::min<std::uint64_t>(length, text.size());
  text = text.substr(0, length);
  std::uint64_t at = su_back_to_boundary(text, std::min(index, length));
  if (unit != phase::SelectUnit::Char && at == length && at > 0) at = su_prev(text, at);
  switch (unit) {
    case phase::SelectUnit::Char:
      return {at, at};
    case phase::SelectUnit::Line: {
      const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
      const std::uint64_t start = before == std::string_view::npos ? 0 : before + 1;
      const std::size_t after = text.find('\n', at);
      const std::uint64_t end = after == std::string_view::npos ? length : after + 1;
      return {start, end};
    }
    case phase::SelectUnit::Word:
      break;
  }
  // A click on a line end takes the word before it.
  const auto is_break = [&](std::uint64_t i) { return i < length && (text[i] == '\n' || text[i] == '\r'); };
  if (is_break(at) && at > 0 && text[at - 1] != '\n') {
    at = su_prev(text, at);
    if (at < length && text[at] == '\r' && at > 0 && text[at - 1] != '\n') at = su_prev(text, at);
  }
  const std::vector<std::uint32_t> ends = rivi_rodu::segmenter::word_ends(text);
  if (ends.empty()) return {at, at};
  std::uint64_t start = 0;
  for (const std::uint32_t e : ends)
    if (e <= at) start = e;
  std::uint64_t end = ends.back();
  for (const std::uint32_t e : ends)
    if (e > start) {
      end = e;
      break;
    }
  if (end < start) end = start;
  return {start, end};
}

bool same_keyed_path(std::string_view a, std::string_view b) {
  const auto sa = su_split(a), sb = su_split(b);
  return sa && sb && sa->tail == sb->tail && sa->keyed == sb->keyed;
}

bool kept(std::string_view stored, std::string_view current, std::uint64_t length) {
  if (length == 0) return current.starts_with(stored);
  if (length > stored.size() || length > current.size()) return false;
  if (!su_boundary(stored, length) || !su_boundary(current, length)) return false;
  return stored.substr(0, length) == current.substr(0, length);
}

}  // namespace veda::runtime::selection::selectable
