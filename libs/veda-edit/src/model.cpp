#include "text_util.hpp"

#include <dudo_veru/history.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>

#include <base/secret.hpp>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <tuple>

namespace dudo_veru {

namespace model {

RichStyle::RichStyle()
    : code_background(zevo_zovi::color::oklcha(0.55f, 0.02f, 260, 0.16f)),
      block_color(zevo_zovi::color::oklcha(0.5f, 0.02f, 260, 0.12f)),
      link_color(zevo_zovi::color::oklch(0.68f, 0.16f, 250)),
      rule_color(zevo_zovi::color::oklcha(0.6f, 0.04f, 255, 0.45f)) {}

}  // namespace model

namespace util {

std::size_t decode(std::string_view t, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(t[i]);
  std::size_t n = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  if (i + n > t.size()) {
    cp = 0xFFFD;
    return 1;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_cont(t[i + k])) {
      cp = 0xFFFD;
      return k;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
  }
  return n;
}

std::size_t prev_scalar(std::string_view t, std::size_t p) {
  if (p == 0) return 0;
  std::size_t q = p - 1;
  int steps = 0;
  while (q > 0 && is_cont(t[q]) && steps < 3) {
    --q;
    ++steps;
  }
  return q;
}

std::size_t count_scalars(std::string_view t) {
  std::size_t n = 0;
  for (char c : t) n += is_cont(c) ? 0 : 1;
  return n;
}

std::size_t after_scalars(std::string_view t, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!is_cont(t[i])) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return t.size();
}

std::size_t line_start(std::string_view t, std::size_t p) {
  p = std::min(p, t.size());
  if (p == 0) return 0;
  const void* at = ::memrchr(t.data(), '\n', p);
  return at == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(at) - t.data()) + 1;
}

std::size_t line_end(std::string_view t, std::size_t p) {
  p = std::min(p, t.size());
  if (p == t.size()) return p;
  const void* at = std::memchr(t.data() + p, '\n', t.size() - p);
  return at == nullptr ? t.size() : static_cast<std::size_t>(static_cast<const char*>(at) - t.data());
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

const model::MarkRange* pill_strictly_around(const std::vector<model::MarkRange>& marks, std::size_t p) {
  for (const auto& m : marks)
    if (is_pill(m) && m.start < p && p < m.end) return &m;
  return nullptr;
}

}  // namespace util

namespace {

using model::MarkRange;

template <class T, class Less>
void small_stable_sort(std::vector<T>& v, Less less) {
  if (v.size() > 20) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  for (std::size_t i = 1; i < v.size(); ++i) {
    for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
  }
}

// Cuts [s, e) out of every mark in the list, keeping the parts outside it.
void cut_out(std::vector<MarkRange>& ms, std::size_t s, std::size_t e) {
  std::vector<MarkRange> out;
  out.reserve(ms.size());
  for (auto& m : ms) {
    if (m.end <= s || m.start >= e) {
      out.push_back(std::move(m));
      continue;
    }
    if (m.start < s) out.push_back({m.mark, m.start, s});
    if (m.end > e) out.push_back({m.mark, e, m.end});
  }
  ms = std::move(out);
}

}  // namespace

// ---------------------------------------------------------------------------------------

history::SharedText history::shared(std::string_view text) { return std::make_shared<const ChangeText>(text); }

history::SharedText history::shared(TextStore text) { return std::make_shared<const ChangeText>(std::move(text)); }

std::size_t replace::count_newlines(std::string_view bytes) {
  // Chunks of at most 255 bytes keep each partial count in one byte; the inner loop is
  // left to the vectoriser.
  std::size_t total = 0;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const std::size_t chunk = std::min<std::size_t>(n, 255);
    unsigned char c = 0;
    for (std::size_t i = 0; i < chunk; ++i) c = static_cast<unsigned char>(c + (p[i] == '\n'));
    total += c;
    p += chunk;
    n -= chunk;
  }
  return total;
}

void wipe(std::string& s) {
  base::wipe(s.data(), s.capacity());
  s.clear();
}

void wipe(Wiped& s) { s.clear(); }

TextEdit::TextEdit() : history(std::make_shared<history::History>()) {}

TextEdit::TextEdit(std::string_view t) : TextEdit() {
  text.assign(t);
  blocks.assign(replace::count_newlines(t) + 1, rivi_rodu::block::Block{});
  anchor = caret = text.size();
}

TextEdit TextEdit::from_parts(Wiped t, std::vector<model::MarkRange> m, std::vector<rivi_rodu::block::Block> b) {
  TextEdit e;
  e.text = std::move(t);
  e.marks = std::move(m);
  for (auto& block : b)
    if ((block.kind == 1 || block.kind == 2) && block.level > 3) block.level = 3;
  e.blocks = std::move(b);
  e.rich = true;
  e.anchor = e.caret = e.text.size();
  e.sync_invariants();
  return e;
}

TextEdit::TextEdit(const TextEdit& o)
    : text(o.text),
      anchor(o.anchor),
      caret(o.caret),
      composition(o.composition),
      focused(o.focused),
      marks(o.marks),
      blocks(o.blocks),
      soft_breaks(o.soft_breaks),
      typing(o.typing),
      history(o.history),
      goal_x(o.goal_x),
      allowed_marks(o.allowed_marks),
      allowed_blocks(o.allowed_blocks),
      secure(o.secure),
      revealed(o.revealed),
      rich(o.rich),
      edited(o.edited),
      upstream(o.upstream),
      line_mode(o.line_mode),
      direction(o.direction),
      concealed(o.concealed),
      history_lent(o.history_lent) {}

TextEdit& TextEdit::operator=(const TextEdit& o) {
  if (this != &o) *this = TextEdit(o);
  return *this;
}

TextEdit::TextEdit(TextEdit&&) noexcept = default;
TextEdit& TextEdit::operator=(TextEdit&& o) noexcept {
  if (this != &o) {
    text.clear();
    cancel_composition();
    text = std::move(o.text);
    anchor = o.anchor;
    caret = o.caret;
    composition = std::move(o.composition);
    focused = o.focused;
    marks = std::move(o.marks);
    blocks = std::move(o.blocks);
    soft_breaks = std::move(o.soft_breaks);
    typing = std::move(o.typing);
    history = std::move(o.history);
    group = std::move(o.group);
    goal_x = o.goal_x;
    allowed_marks = o.allowed_marks;
    allowed_blocks = o.allowed_blocks;
    secure = o.secure;
    revealed = o.revealed;
    rich = o.rich;
    edited = o.edited;
    upstream = o.upstream;
    line_mode = o.line_mode;
    direction = o.direction;
    concealed = o.concealed;
    history_lent = o.history_lent;
  }
  return *this;
}

TextEdit::~TextEdit() {
  text.clear();
  cancel_composition();
}

void TextEdit::splice_text(std::size_t at, std::size_t count, std::string_view t) { text.splice(at, count, t); }
void TextEdit::splice_text(std::size_t at, std::size_t count, const TextStore& t) { text.splice(at, count, t); }

TextEdit TextEdit::synced() const {
  TextEdit copy(*this);
  copy.sync_invariants();
  return copy;
}

std::size_t TextEdit::floor_boundary(std::size_t pos) const { return text.floor_char(pos); }

std::pair<std::size_t, std::size_t> TextEdit::range() const {
  const std::size_t a = floor_boundary(anchor), c = floor_boundary(caret);
  return {std::min(a, c), std::max(a, c)};
}

std::string_view TextEdit::selected() const {
  const auto [s, e] = range();
  return text.view().substr(s, e - s);
}

bool TextEdit::is_plain() const {
  return marks.empty() && !typing && blocks.all_paragraphs();
}

bool TextEdit::mask_replaces_all() const {
  return secure && !revealed && !edited && !text.empty() && (line_mode == LineMode::Multi || concealed);
}

void TextEdit::set(std::size_t pos, bool extend) {
  pos = floor_boundary(pos);
  if (const auto* pill = util::pill_strictly_around(marks, pos)) pos = caret < pos ? pill->end : pill->start;
  caret = pos;
  if (!extend) anchor = pos;
  snap_to_pills();
  typing.reset();
  upstream = false;
}

void TextEdit::set_selection(std::size_t a, std::size_t c) {
  anchor = floor_boundary(a);
  caret = floor_boundary(c);
  snap_to_pills();
  typing.reset();
  goal_x.reset();
  upstream = false;
}

void TextEdit::set_caret(std::size_t pos) { set_selection(pos, pos); }

void TextEdit::cancel_composition() {
  if (composition) {
    composition->text.clear();
    composition.reset();
  }
}

void TextEdit::sync_invariants() {
  // 1. The selection on character boundaries.
  anchor = floor_boundary(anchor);
  caret = floor_boundary(caret);
  // 2. Secure text carries no formatting.
  if (secure) {
    marks.clear();
    blocks.clear();
    soft_breaks.clear();
    typing.reset();
    return;
  }
  // 3.-4. One block per paragraph.
  const std::size_t paragraphs = paragraph_count();
  blocks.resize(paragraphs, rivi_rodu::block::Block{});
  // 5. Excluded block kinds become paragraphs.
  if (allowed_blocks) {
    const auto excluded = [&](std::uint8_t kind) { return kind >= 8 || ((*allowed_blocks >> kind) & 1) == 0; };
    bool any = false;
    for (std::uint8_t k = 0; k <= 8; ++k) any = any || (blocks.count_of(k) > 0 && excluded(k));
    if (any)
      for (std::size_t i = 0; i < blocks.size(); ++i)
        if (excluded(blocks[i].kind)) blocks.set(i, {});
  }
  // 6. Soft breaks sorted, unique, within 1 .. paragraphs - 1.
  if (!soft_breaks.empty()) {
    small_stable_sort(soft_breaks, std::less<std::uint32_t>());
    soft_breaks.erase(std::unique(soft_breaks.begin(), soft_breaks.end()), soft_breaks.end());
    std::erase_if(soft_breaks, [&](std::uint32_t i) { return i == 0 || i >= paragraphs; });
  }
  // 7.-8.
  normalize_marks();
  snap_to_pills();
  // 9. The typing style holds only at its own selection, outside code.
  if (typing) {
    bool keep = typing->anchor == anchor && typing->caret == caret;
    if (keep) {
      const std::size_t p = paragraph_at(anchor);
      keep = p >= blocks.size() || blocks[p].kind != 4;
    }
    if (!keep) {
      typing.reset();
    } else if (allowed_marks) {
      std::erase_if(typing->marks, [&](const model::Mark& m) { return ((*allowed_marks >> m.tag()) & 1) == 0; });
    }
  }
}

namespace {

// Whether normalising would give the list back unchanged: kinds allowed, ranges on character
// boundaries, no code paragraphs, one order, and no unit marks of a kind, links or pills that
// overlap (or touch, for units and for links of one address). Typing checks this rather
// than rebuilding the list at every step.
bool marks_normal(const std::vector<MarkRange>& marks, const TextStore& t, std::optional<std::uint16_t> allowed,
                  const BlockList& blocks) {
  if (blocks.count_of(4) > 0) return false;
  std::size_t unit_end[5] = {};
  bool unit_seen[5] = {};
  const MarkRange* link = nullptr;
  std::size_t pill_end = 0;
  bool pill_seen = false;
  const MarkRange* prev = nullptr;
  for (const MarkRange& m : marks) {
    const std::uint8_t k = m.mark.tag();
    if (allowed && ((*allowed >> k) & 1) == 0) return false;
    if (!(m.start < m.end) || m.end > t.size() || !t.on_boundary(m.start) || !t.on_boundary(m.end))
      return false;
    if (prev != nullptr) {
      const auto a = std::tuple(prev->start, prev->end, prev->mark.tag()), b = std::tuple(m.start, m.end, k);
      if (!(a < b)) return false;
    }
    prev = &m;
    if (k < 5) {
      if (unit_seen[k] && m.start <= unit_end[k]) return false;
      unit_seen[k] = true;
      unit_end[k] = m.end;
    } else if (k == 5) {
      if (link != nullptr && (m.start < link->end || (m.start == link->end && link->mark == m.mark))) return false;
      link = &m;
    } else {
      if (pill_seen && m.start < pill_end) return false;
      if (t.lines_in(m.start, m.end - m.start) > 0) return false;
      pill_seen = true;
      pill_end = m.end;
    }
  }
  return true;
}

}  // namespace

void TextEdit::normalize_marks() {
  if (marks.empty()) return;
  if (marks_normal(marks, text, allowed_marks, blocks)) return;
  const std::string_view t = text.view();
  // 1. Excluded kinds.
  if (allowed_marks) std::erase_if(marks, [&](const MarkRange& m) { return ((*allowed_marks >> m.mark.tag()) & 1) == 0; });
  // 2. Clamped, floored, non-empty.
  for (auto& m : marks) {
    m.start = util::floor_char(t, m.start);
    m.end = util::floor_char(t, m.end);
  }
  std::erase_if(marks, [](const MarkRange& m) { return m.start >= m.end; });
  // 3. Nothing inside code paragraphs, their line feed included.
  if (blocks.count_of(4) > 0) {
    std::vector<std::pair<std::size_t, std::size_t>> code;
    std::size_t start = 0;
    for (std::size_t i = 0; i < blocks.size() && start <= t.size(); ++i) {
      const std::size_t end = util::line_end(t, start);
      const std::size_t through = end < t.size() ? end + 1 : t.size();
      if (blocks[i].kind == 4) {
        if (!code.empty() && code.back().second == start) code.back().second = through;
        else code.emplace_back(start, through);
      }
      if (end >= t.size()) break;
      start = end + 1;
    }
    std::vector<MarkRange> out;
    for (auto& m : marks) {
      auto it = std::upper_bound(code.begin(), code.end(), m.start,
                                 [](std::size_t v, const std::pair<std::size_t, std::size_t>& r) { return v < r.second; });
      std::size_t at = m.start;
      for (; it != code.end() && it->first < m.end; ++it) {
        if (at < it->first) out.push_back({m.mark, at, it->first});
        at = std::max(at, it->second);
      }
      if (at < m.end) out.push_back({m.mark, at, m.end});
    }
    marks = std::move(out);
  }
  // 4. Grouped by kind.
  std::vector<MarkRange> groups[7];
  for (auto& m : marks) groups[m.mark.tag()].push_back(std::move(m));
  marks.clear();
  const auto by_range = [](const MarkRange& a, const MarkRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  };
  // 5. Unit kinds merge when they overlap or touch.
  for (int k = 0; k < 5; ++k) {
    auto& g = groups[k];
    small_stable_sort(g, by_range);
    for (auto& m : g) {
      if (!marks.empty() && marks.back().mark.tag() == k && m.start <= marks.back().end) {
        marks.back().end = std::max(marks.back().end, m.end);
      } else {
        marks.push_back(std::move(m));
      }
    }
  }
  // 6. Later links cut earlier ones; equal addresses join.
  {
    auto& g = groups[5];
    std::vector<MarkRange> applied;
    for (auto& m : g) {
      cut_out(applied, m.start, m.end);
      applied.push_back(std::move(m));
    }
    small_stable_sort(applied, by_range);
    const std::size_t first = marks.size();
    for (auto& m : applied) {
      if (marks.size() > first && marks.back().mark == m.mark && m.start <= marks.back().end) {
        marks.back().end = std::max(marks.back().end, m.end);
      } else {
        marks.push_back(std::move(m));
      }
    }
  }
  // 7. Pills neither overlap nor hold a line feed.
  {
    auto& g = groups[6];
    small_stable_sort(g, by_range);
    std::size_t last_end = 0;
    bool any = false;
    for (auto& m : g) {
      if (any && m.start < last_end) continue;
      if (t.substr(m.start, m.end - m.start).find('\n') != std::string_view::npos) continue;
      last_end = m.end;
      any = true;
      marks.push_back(std::move(m));
    }
  }
  // 8. One order: start, end, kind.
  small_stable_sort(marks, [](const MarkRange& a, const MarkRange& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.mark.tag() < b.mark.tag();
  });
}

void TextEdit::snap_to_pills() {
  if (std::none_of(marks.begin(), marks.end(), util::is_pill)) return;
  if (anchor == caret) {
    if (const auto* p = util::pill_strictly_around(marks, caret)) {
      anchor = caret = (caret - p->start < p->end - caret) ? p->start : p->end;
    }
    return;
  }
  const std::size_t a = anchor, c = caret;
  if (const auto* p = util::pill_strictly_around(marks, a)) anchor = a < c ? p->start : p->end;
  if (const auto* p = util::pill_strictly_around(marks, c)) caret = a < c ? p->end : p->start;
}

}  // namespace dudo_veru
