#include <veda/a11y/long_text.hpp>

#include <base/utf8.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veda::a11y::long_text {

namespace {

using axtree::Role;
namespace serving = ::platform::accessibility_serving;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the character starting at i (1 for a stray byte).
std::size_t char_len(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  const auto n = base::utf8::decode(s, i, cp);
  return n == 0 ? 1 : n;
}

std::uint64_t units_of(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  const auto n = base::utf8::decode(s, i, cp);
  return n != 0 && cp > 0xFFFF ? 2 : 1;
}

bool long_role(Role r) {
  if (axtree::typed_input(r)) return true;
  switch (r) {
    case Role::TextInput:
    case Role::MultilineTextInput:
    case Role::SearchInput:
    case Role::EditableComboBox:
    case Role::SpinButton: return true;
    default: return false;
  }
}

// The UTF-16 offset of a byte offset, from the last mark at or before it.
std::uint64_t utf16_at(std::string_view value, std::size_t p, const std::vector<Mark>& marks) {
  if (p > value.size()) return 0;
  Mark from;
  if (!marks.empty()) {
    auto it = std::upper_bound(marks.begin(), marks.end(), p, [](std::size_t v, const Mark& m) { return v < m.byte; });
    if (it != marks.begin()) from = *std::prev(it);
  }
  return from.utf16 + utf16_len(value.substr(from.byte, p - from.byte));
}

std::size_t byte_at(std::string_view value, std::uint64_t u, const std::vector<Mark>& marks) {
  Mark from;
  if (!marks.empty()) {
    auto it = std::upper_bound(marks.begin(), marks.end(), u, [](std::uint64_t v, const Mark& m) { return v < m.utf16; });
    if (it != marks.begin()) from = *std::prev(it);
  }
  std::size_t i = from.byte;
  std::uint64_t at = from.utf16;
  while (i < value.size() && at < u) {
    at += units_of(value, i);
    i += char_len(value, i);
  }
  return i;
}

// Runs `use` with the text's marks: checkpoints for long texts, none for short ones.
template <class F>
auto with_marks(std::string_view value, std::uint64_t identity, F use) {
  static const std::vector<Mark> NONE;
  if (value.size() <= CHECKPOINT_BYTES) return use(NONE);
  decltype(use(NONE)) out{};
  checkpoints().with(value, identity, [&](const std::vector<Mark>& marks) { out = use(marks); });
  return out;
}

}  // namespace

std::uint64_t utf16_len(std::string_view s) {
  if (base::utf8::is_ascii(s)) return s.size();
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) n += units_of(s, i);
  return n;
}

std::size_t normalise(std::string_view value, std::size_t offset) {
  offset = std::min(offset, value.size());
  while (offset > 0 && offset < value.size() && continuation(value[offset])) --offset;
  return offset;
}

BoxIdentity parse_box_identity(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view hex = id.substr(0, colon);
  BoxIdentity out;
  out.caret_flag = id.substr(colon + 1) == "1";
  if (!hex.empty() && hex.front() == '+') {
    hex.remove_prefix(1);
    if (hex.empty()) return {0, out.caret_flag};
  }
  std::uint64_t v = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0 || v > (~std::uint64_t{0} >> 4)) return {0, out.caret_flag};
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  out.identity = v;
  return out;
}

CheckpointRing::Slot CheckpointRing::key_of(std::string_view value, std::uint64_t identity) {
  Slot k;
  k.identity = identity;
  k.len = value.size();
  const std::size_t n = std::min<std::size_t>(16, value.size());
  std::memcpy(k.head.data(), value.data(), n);
  std::memcpy(k.tail.data(), value.data() + value.size() - n, n);
  return k;
}

bool CheckpointRing::same_key(const Slot& a, const Slot& b) {
  return a.used && a.identity == b.identity && a.len == b.len && a.head == b.head && a.tail == b.tail;
}

std::vector<Mark> CheckpointRing::build(std::string_view value) {
  std::vector<Mark> marks;
  marks.reserve(value.size() / CHECKPOINT_BYTES + 2);
  marks.push_back({});
  std::uint64_t utf16 = 0, newlines = 0;
  std::size_t threshold = CHECKPOINT_BYTES;
  for (std::size_t i = 0; i < value.size();) {
    if (i >= threshold) {
      marks.push_back({i, utf16, newlines});
      threshold = i + CHECKPOINT_BYTES;
    }
    if (value[i] == '\n') ++newlines;
    utf16 += units_of(value, i);
    i += char_len(value, i);
  }
  return marks;
}

void CheckpointRing::with(std::string_view value, std::uint64_t identity,
                          const std::function<void(const std::vector<Mark>&)>& use) {
  // Without an identity an edit that keeps the length and both ends would meet stale marks.
  if (identity == 0) {
    use(build(value));
    return;
  }
  const Slot key = key_of(value, identity);
  for (const auto& slot : slots_)
    if (same_key(slot, key)) {
      use(slot.marks);
      return;
    }
  Slot& slot = slots_[counter_ % slots_.size()];
  slot = key;
  slot.marks = build(value);
  slot.used = true;
  ++counter_;
  use(slot.marks);
}

std::size_t CheckpointRing::size() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.used; }));
}

bool CheckpointRing::holds(std::string_view value, std::uint64_t identity) const {
  const Slot key = key_of(value, identity);
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return same_key(s, key); });
}

CheckpointRing& checkpoints() {
  thread_local CheckpointRing ring;
  return ring;
}

std::size_t from_utf16_with(std::string_view value, std::uint64_t units, std::uint64_t identity) {
  return with_marks(value, identity, [&](const std::vector<Mark>& marks) { return byte_at(value, units, marks); });
}

std::pair<std::uint64_t, std::uint64_t> utf16_span_with(std::string_view value, std::size_t a, std::size_t b,
                                                        std::uint64_t identity) {
  const std::size_t s = normalise(value, std::min(a, b)), e = normalise(value, std::max(a, b));
  return with_marks(value, identity, [&](const std::vector<Mark>& marks) {
    const std::uint64_t location = utf16_at(value, s, marks);
    const std::uint64_t length = e - s <= CHECKPOINT_BYTES ? utf16_len(value.substr(s, e - s))
                                                          : std::max(utf16_at(value, e, marks), location) - location;
    return std::pair{location, length};
  });
}

namespace {

constexpr std::string_view LINES_CLASS = "\x1Fveda-lines";
constexpr std::string_view ONE_LINE_CLASS = "\x1Fveda-line";

// An unsigned decimal with one optional "+"; none for anything else or past 64 bits.
std::optional<std::uint64_t> decimal_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool has_class(const axtree::Node& n, std::string_view name) {
  return n.role == Role::Unknown && n.class_name && *n.class_name == name;
}

}  // namespace

DrawnState drawn_state(const axtree::Tree& tree, const axtree::Node& node, std::string_view value) {
  DrawnState out;
  if (node.text_selection) out.focus = normalise(value, node.text_selection->focus.character_index);
  const axtree::Node* box = nullptr;
  for (axtree::NodeId child : node.children) {
    const auto* c = tree.node(child);
    if (c && has_class(*c, LINES_CLASS)) {
      box = c;
      break;
    }
  }
  if (!box) return out;
  if (box->author_id) {
    const BoxIdentity id = parse_box_identity(*box->author_id);
    out.identity = id.identity;
    out.caret_flag = id.caret_flag;
  }
  std::vector<DrawnLine> candidates;
  for (axtree::NodeId child : box->children) {
    const auto* c = tree.node(child);
    if (!c || !has_class(*c, ONE_LINE_CLASS) || !c->author_id) continue;
    const std::string_view id = *c->author_id;
    const auto colon = id.find(':');
    if (colon == std::string_view::npos) continue;
    const auto a = decimal_u64(id.substr(0, colon)), b = decimal_u64(id.substr(colon + 1));
    if (!a || !b) continue;
    const std::uint64_t start = normalise(value, static_cast<std::size_t>(std::min<std::uint64_t>(*a, value.size())));
    const std::uint64_t end = std::max<std::uint64_t>(
        normalise(value, static_cast<std::size_t>(std::min<std::uint64_t>(*b, value.size()))), start);
    candidates.push_back({c, child, start, end});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const DrawnLine& l, const DrawnLine& r) {
    return l.start != r.start ? l.start < r.start : l.end < r.end;
  });
  for (const DrawnLine& l : candidates) {
    if (out.lines.empty() ||
        (l.start >= out.lines.back().end && (l.start != out.lines.back().start || l.end != out.lines.back().end))) {
      out.lines.push_back(l);
    }
  }
  return out;
}

std::vector<Band> bands(const std::vector<DrawnLine>& lines) {
  std::vector<Band> out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!out.empty() && lines[k].start == out.back().end) {
      out.back().end = lines[k].end;
      ++out.back().count;
    } else {
      out.push_back({lines[k].start, lines[k].end, k, 1});
    }
  }
  return out;
}

namespace {

// The last mark at or before byte p; the text's start without marks.
Mark mark_before(const std::vector<Mark>& marks, std::size_t p) {
  auto it = std::upper_bound(marks.begin(), marks.end(), p, [](std::size_t v, const Mark& m) { return v < m.byte; });
  return it == marks.begin() ? Mark{} : *std::prev(it);
}

std::uint64_t count_in(std::string_view value, std::size_t first, std::size_t end) {
  return static_cast<std::uint64_t>(std::count(value.begin() + static_cast<std::ptrdiff_t>(first),
                                               value.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// The newlines before p, from the nearest mark.
std::uint64_t newlines_before(std::string_view value, std::size_t p, const std::vector<Mark>& marks) {
  const Mark m = mark_before(marks, p);
  return m.newlines + count_in(value, m.byte, p);
}

bool far_apart(const std::vector<Mark>& marks, std::size_t first, std::size_t end) {
  return marks.size() > 1 && end > first && end - first > CHECKPOINT_BYTES;
}

}  // namespace

std::uint64_t count_newlines_between(std::string_view value, std::size_t first, std::size_t end,
                                     const std::vector<Mark>& marks) {
  if (first >= end || end > value.size()) return 0;
  if (far_apart(marks, first, end)) return newlines_before(value, end, marks) - newlines_before(value, first, marks);
  return count_in(value, first, end);
}

std::optional<std::size_t> nth_newline_after(std::string_view value, std::size_t first, std::size_t end,
                                             std::uint64_t n, const std::vector<Mark>& marks) {
  end = std::min(end, value.size());
  std::size_t i = first;
  if (far_apart(marks, first, end)) {
    // Start at the last mark still before the wanted newline.
    const std::uint64_t want = newlines_before(value, first, marks) + n;
    auto it = std::upper_bound(marks.begin(), marks.end(), want,
                               [](std::uint64_t v, const Mark& m) { return v < m.newlines; });
    if (it != marks.begin() && std::prev(it)->byte > first) {
      i = std::prev(it)->byte;
      n = want - std::prev(it)->newlines;
    }
  }
  while (i < end) {
    const auto nl = value.find('\n', i);
    if (nl == std::string_view::npos || nl >= end) return std::nullopt;
    if (n == 0) return nl;
    --n;
    i = nl + 1;
  }
  return std::nullopt;
}

std::size_t next_line(std::string_view value, std::size_t p) {
  const auto nl = value.find('\n', std::min(p, value.size()));
  return nl == std::string_view::npos ? value.size() : nl + 1;
}

namespace {

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t next(std::string_view value, std::size_t p, Unit unit) {
  p = normalise(value, p);
  switch (unit) {
    case Unit::Character: return std::min(value.size(), p + (p < value.size() ? char_len(value, p) : 0));
    case Unit::Word: {
      bool after_space = false;
      for (std::size_t i = p; i < value.size(); i += char_len(value, i)) {
        char32_t cp = 0;
        const bool space = base::utf8::decode(value, i, cp) != 0 && white_space(cp);
        if (!space && after_space) return i;
        after_space |= space;
      }
      return value.size();
    }
    case Unit::Line:
    case Unit::Paragraph: break;
  }
  return next_line(value, p);
}

namespace {

std::uint64_t line_of_with(std::string_view value, std::size_t p, const DrawnState& drawn,
                           const std::vector<Mark>& marks) {
  const auto newlines = [&](std::size_t a, std::size_t b) { return count_newlines_between(value, a, b, marks); };
  p = normalise(value, p);
  if (drawn.lines.empty()) return newlines(0, p);
  std::uint64_t c = 0;
  std::size_t q = 0;
  for (const Band& band : bands(drawn.lines)) {
    if (p < band.start) return c + newlines(q, p);
    const std::uint64_t b = c + newlines(q, band.start);
    const auto& last = drawn.lines[band.first + band.count - 1];
    const bool at_end = p == band.end &&
                        ((p == value.size() && (!value.ends_with('\n') || last.start == last.end)) ||
                         (drawn.caret_flag && p == drawn.focus && p > band.start && value[p - 1] != '\n'));
    if ((band.start <= p && p < band.end) || at_end) {
      if (drawn.caret_flag && p == drawn.focus) {
        for (std::size_t k = 0; k < band.count; ++k) {
          const auto& l = drawn.lines[band.first + k];
          if (l.end == p && l.start < l.end && value[l.end - 1] != '\n') return b + k;
        }
      }
      std::size_t at = 0;
      for (std::size_t k = 0; k < band.count; ++k)
        if (drawn.lines[band.first + k].start <= p) at = k;
      return b + at;
    }
    c = b + band.count;
    q = band.end;
  }
  return c + newlines(q, p);
}

std::optional<std::pair<std::size_t, std::size_t>> line_in_with(std::string_view value, std::uint64_t n,
                                                                const DrawnState& drawn, const std::vector<Mark>& marks) {
  const auto newlines = [&](std::size_t a, std::size_t b) { return count_newlines_between(value, a, b, marks); };
  // Line n of the hard lines from q, stopping at `limit`.
  auto hard = [&](std::size_t q, std::uint64_t k, std::size_t limit) -> std::optional<std::pair<std::size_t, std::size_t>> {
    std::size_t start = q;
    if (k > 0) {
      const auto nl = nth_newline_after(value, q, limit, k - 1, marks);
      if (!nl) return std::nullopt;
      start = *nl + 1;
    }
    return std::pair{start, std::min(next_line(value, start), limit)};
  };
  if (drawn.lines.empty()) return hard(0, n, value.size());
  std::size_t q = 0;
  for (const Band& band : bands(drawn.lines)) {
    const std::uint64_t k = newlines(q, band.start);
    if (n < k) return hard(q, n, band.start);
    if (n - k < band.count) {
      const auto& l = drawn.lines[band.first + (n - k)];
      return std::pair{static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.end)};
    }
    n -= k + band.count;
    q = band.end;
  }
  if (q < value.size()) return hard(q, n, value.size());
  const auto& last = drawn.lines.back();
  if (last.start == last.end && last.end == value.size()) return std::nullopt;
  if (n == 0 && !value.empty() && value.ends_with('\n')) return std::pair{value.size(), value.size()};
  return std::nullopt;
}

}  // namespace

std::uint64_t line_of_in(std::string_view value, std::size_t p, const DrawnState& drawn) {
  return with_marks(value, drawn.identity,
                    [&](const std::vector<Mark>& marks) { return line_of_with(value, p, drawn, marks); });
}

std::optional<std::pair<std::size_t, std::size_t>> line_in(std::string_view value, std::uint64_t n,
                                                           const DrawnState& drawn) {
  return with_marks(value, drawn.identity,
                    [&](const std::vector<Mark>& marks) { return line_in_with(value, n, drawn, marks); });
}

namespace {

bool complete(const axtree::Node& l) {
  return !l.character_lengths.empty() && l.character_positions.size() >= l.character_lengths.size() &&
         l.character_widths.size() >= l.character_lengths.size();
}

bool line_rtl(const axtree::Node& l) { return l.text_direction == axtree::TextDirection::RightToLeft; }

// A rectangle through the line's accumulated transform, as the bounding box of its corners.
axtree::Rect to_root(const axtree::Tree& tree, axtree::NodeId id, const axtree::Rect& r) {
  const axtree::Affine m = tree.to_root(id);
  const axtree::Point p[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}), m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  axtree::Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const auto& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}

}  // namespace

double caret_x_in_line(const axtree::Node& line, std::size_t offset, bool at_end) {
  const bool rtl = line_rtl(line);
  const double w = line.bounds ? line.bounds->x1 - line.bounds->x0 : 0;
  if (at_end) return rtl ? 0 : w;
  if (complete(line)) {
    const auto& len = line.character_lengths;
    const auto& pos = line.character_positions;
    const auto& wid = line.character_widths;
    std::size_t s = 0;
    for (std::size_t k = 0; k < len.size(); s += len[k], ++k) {
      if (!((offset >= s && offset < s + len[k]) || (len[k] == 0 && s == offset))) continue;
      bool r = rtl;
      if (k + 1 < len.size() && wid[k] > 0 && wid[k + 1] > 0) {
        r = pos[k + 1] < pos[k];
      } else if (k > 0 && wid[k] > 0 && wid[k - 1] > 0) {
        r = pos[k] < pos[k - 1];
      }
      return r ? pos[k] + wid[k] : pos[k];
    }
    return rtl ? 0 : w;
  }
  if (!rtl) return offset == 0 ? 0 : w;
  return offset == 0 ? w : 0;
}

std::optional<std::size_t> byte_at_point(std::string_view value, const DrawnState& drawn, bool stay_on_line, double x,
                                         double y) {
  if (drawn.lines.empty()) return std::nullopt;
  const DrawnLine* best = nullptr;
  double best_d = INFINITY;
  for (const auto& l : drawn.lines) {
    if (!l.line->bounds) continue;
    const auto& b = *l.line->bounds;
    const double d = y < b.y0 ? b.y0 - y : y > b.y1 ? y - b.y1 : 0;
    if (d < best_d) {
      best_d = d;
      best = &l;
    }
  }
  if (!best) return std::nullopt;
  const axtree::Node& line = *best->line;
  const double dx = x - line.bounds->x0;
  if (!complete(line)) return static_cast<std::size_t>(best->start);
  const auto& len = line.character_lengths;
  const auto& pos = line.character_positions;
  const auto& wid = line.character_widths;
  std::size_t at = best->start;
  float lo = INFINITY, hi = -INFINITY;
  for (std::size_t k = 0; k < len.size(); at += len[k], ++k) {
    if (!(wid[k] > 0)) continue;
    if (pos[k] <= dx && dx < pos[k] + wid[k]) return normalise(value, std::min(at, value.size()));
    lo = std::min(lo, pos[k]);
    hi = std::max(hi, pos[k] + wid[k]);
  }
  std::size_t content_end = std::min<std::size_t>(best->end, value.size());
  std::size_t brk = 0;
  if (content_end >= best->start + 2 && value.substr(content_end - 2, 2) == "\r\n") {
    brk = 2;
  } else if (content_end >= best->start + 1 && value[content_end - 1] == '\n') {
    brk = 1;
  }
  content_end = std::max<std::size_t>(normalise(value, content_end - brk), best->start);
  const bool rtl = line_rtl(line);
  if (!std::isfinite(lo) || (!rtl && dx <= lo) || (rtl && dx >= hi)) return static_cast<std::size_t>(best->start);
  if (stay_on_line && brk == 0 && content_end > best->start) {
    std::size_t last = content_end - 1;
    while (last > best->start && continuation(value[last])) --last;
    return last;
  }
  return content_end;
}

std::vector<axtree::Rect> bounding_boxes(const axtree::Tree& tree, std::string_view value, const DrawnState& drawn,
                                         std::size_t a, std::size_t b) {
  std::vector<axtree::Rect> out;
  const std::size_t s = normalise(value, std::min(a, b)), e = normalise(value, std::max(a, b));
  if (drawn.lines.empty()) return out;
  auto caret_rect = [&](const DrawnLine& l, std::size_t at, bool at_end) {
    const auto& r = *l.line->bounds;
    const double x = r.x0 + caret_x_in_line(*l.line, at - l.start, at_end);
    out.push_back(to_root(tree, l.id, {x, r.y0, x, r.y1}));
  };
  if (s != e) {
    for (const auto& l : drawn.lines) {
      const std::size_t lo = std::max<std::size_t>(l.start, s), hi = std::min<std::size_t>(l.end, e);
      if (!(lo < hi) || !l.line->bounds) continue;
      axtree::Rect r = *l.line->bounds;
      if ((s > l.start || e < l.end) && complete(*l.line)) {
        const auto& ln = *l.line;
        double x0 = INFINITY, x1 = -INFINITY;
        std::size_t at = l.start;
        for (std::size_t k = 0; k < ln.character_lengths.size(); at += ln.character_lengths[k], ++k) {
          const std::size_t ce = at + ln.character_lengths[k];
          if (!(std::max(at, lo) < std::min(ce, hi) || (ln.character_lengths[k] == 0 && at >= lo && at < hi))) continue;
          x0 = std::min<double>(x0, ln.character_positions[k]);
          x1 = std::max<double>(x1, ln.character_positions[k] + std::max(ln.character_widths[k], 0.0f));
        }
        if (std::isfinite(x0)) {
          r = {r.x0 + x0, r.y0, r.x0 + x1, r.y1};
        } else {
          const double x = r.x0 + caret_x_in_line(ln, lo - l.start, false);
          r = {x, r.y0, x, r.y1};
        }
      }
      out.push_back(to_root(tree, l.id, r));
    }
    return out;
  }
  if (drawn.caret_flag && s == drawn.focus) {
    for (const auto& l : drawn.lines) {
      if (l.end == s && l.start < s && value[s - 1] != '\n') {
        if (l.line->bounds) caret_rect(l, s, true);
        return out;
      }
    }
  }
  for (std::size_t k = 0; k < drawn.lines.size(); ++k) {
    const auto& l = drawn.lines[k];
    bool pick = false;
    if (s == 0) {
      pick = l.start == 0;
    } else {
      const bool next_starts = k + 1 < drawn.lines.size() && drawn.lines[k + 1].start == s;
      pick = (l.start <= s && s < l.end) || (l.start == s && l.end == s) ||
             (l.end == s && value[s - 1] != '\n' && !next_starts);
    }
    if (!pick) continue;
    if (l.line->bounds) caret_rect(l, s, false);
    return out;
  }
  return out;
}

std::optional<Text> long_text(const axtree::Tree& tree, axtree::NodeId id) {
  const axtree::Node* node = tree.node(id);
  if (!node || !long_role(node->role) || !node->text_selection) return std::nullopt;
  for (axtree::NodeId child : node->children)
    if (const auto* c = tree.node(child); c && c->role == Role::TextRun) return std::nullopt;
  if (node->text_selection->anchor.node != id || node->text_selection->focus.node != id) return std::nullopt;
  return Text{node->value ? std::string_view(*node->value) : std::string_view{}, *node->text_selection};
}

axtree::macos::TextHook hook() {
  axtree::macos::TextHook h;
  h.offers = [](const axtree::Tree& tree, axtree::NodeId id) { return long_text(tree, id).has_value(); };
  h.answer = [](const axtree::Tree& tree, axtree::NodeId id,
                const serving::TextQuestion& q) -> std::optional<axtree::macos::HookAnswer> {
    const auto text = long_text(tree, id);
    if (!text) return std::nullopt;
    const std::string_view v = text->value;
    const DrawnState drawn = drawn_state(tree, *tree.node(id), v);
    const std::uint64_t identity = drawn.identity;
    const std::size_t anchor = normalise(v, text->selection.anchor.character_index);
    const std::size_t focus = normalise(v, text->selection.focus.character_index);
    const auto at = [&](std::int64_t u) { return from_utf16_with(v, static_cast<std::uint64_t>(std::max<std::int64_t>(u, 0)), identity); };
    const auto span = [&](std::size_t a, std::size_t b) {
      const auto [loc, len] = utf16_span_with(v, a, b, identity);
      return serving::Range{static_cast<std::int64_t>(loc), static_cast<std::int64_t>(len)};
    };
    // The end of a range, saturating instead of overflowing.
    const auto range_end = [](serving::Range r) {
      const std::int64_t loc = std::max<std::int64_t>(r.location, 0), len = std::max<std::int64_t>(r.length, 0);
      return len > INT64_MAX - loc ? INT64_MAX : loc + len;
    };
    axtree::macos::HookAnswer out;
    auto& a = out.answer;
    switch (q.selector) {
      case serving::Selector::NumberOfCharacters:
        a.number = static_cast<std::int64_t>(span(0, v.size()).length);
        break;
      case serving::Selector::SelectedTextRange: a.range = span(anchor, focus); break;
      case serving::Selector::SelectedText:
        a.text = std::string(v.substr(std::min(anchor, focus), std::max(anchor, focus) - std::min(anchor, focus)));
        break;
      case serving::Selector::SetSelectedTextRange: {
        const std::size_t s = at(q.range.location), e = at(range_end(q.range));
        out.request = axtree::ActionRequest{axtree::Action::SetTextSelection, id,
                                            axtree::ActionData{axtree::TextSelection{{id, s}, {id, e}}}};
        break;
      }
      case serving::Selector::InsertionPointLineNumber:
        a.number = static_cast<std::int64_t>(line_of_in(v, focus, drawn));
        break;
      case serving::Selector::LineForIndex:
        a.number = static_cast<std::int64_t>(line_of_in(v, at(q.index), drawn));
        break;
      case serving::Selector::RangeForLine: {
        const auto line = q.index < 0 ? std::nullopt : line_in(v, static_cast<std::uint64_t>(q.index), drawn);
        a.range = line ? span(line->first, line->second) : serving::Range{0, 0};
        break;
      }
      case serving::Selector::RangeForIndex: {
        const std::size_t s = at(q.index);
        a.range = span(s, next(v, s, Unit::Character));
        break;
      }
      case serving::Selector::StringForRange:
      case serving::Selector::AttributedStringForRange: {
        const std::size_t s = at(q.range.location), e = at(range_end(q.range));
        a.text = std::string(v.substr(std::min(s, e), std::max(s, e) - std::min(s, e)));
        break;
      }
      case serving::Selector::RangeForPosition: {
        const std::size_t s =
            byte_at_point(v, drawn, true, q.point.x, q.point.y).value_or(focus);
        a.range = span(s, next(v, s, Unit::Character));
        break;
      }
      case serving::Selector::FrameForRange: {
        const auto rects = bounding_boxes(tree, v, drawn, at(q.range.location), at(range_end(q.range)));
        if (rects.empty()) return std::nullopt;
        axtree::Rect u = rects.front();
        for (const auto& r : rects) {
          u.x0 = std::min(u.x0, r.x0);
          u.y0 = std::min(u.y0, r.y0);
          u.x1 = std::max(u.x1, r.x1);
          u.y1 = std::max(u.y1, r.y1);
        }
        out.root_frame = u;
        a.frame = serving::Frame{};
        break;
      }
      case serving::Selector::StyleRangeForIndex: a.range = span(0, v.size()); break;
      default: return std::nullopt;
    }
    return out;
  };
  return h;
}

}  // namespace veda::a11y::long_text
