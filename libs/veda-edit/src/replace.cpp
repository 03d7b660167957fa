#include "text_util.hpp"

#include <dudo_veru/replace.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/fonts/fallback.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <typeset/segment.hpp>

#include <base/panic.hpp>

#include <algorithm>

namespace dudo_veru {

namespace replace {

// Grapheme starts of the paragraph around p only, so a step never segments the whole text.
std::size_t next_char(std::string_view t, std::size_t p) {
  if (p >= t.size()) return t.size();
  if (t[p] == '\r' && p + 1 < t.size() && t[p + 1] == '\n') return p + 2;
  if (t[p] == '\n') return p + 1;
  const std::size_t ls = util::line_start(t, p), le = util::line_end(t, p);
  const auto starts = typeset::grapheme_starts(t.substr(ls, le - ls));
  for (std::uint32_t s : starts)
    if (ls + s > p) return ls + s;
  return le;
}

std::size_t prev_char(std::string_view t, std::size_t p) {
  if (p == 0) return 0;
  p = std::min(p, t.size());
  if (t[p - 1] == '\n') return (p >= 2 && t[p - 2] == '\r') ? p - 2 : p - 1;
  const std::size_t ls = util::line_start(t, p);
  const std::size_t le = util::line_end(t, p - 1);
  const auto starts = typeset::grapheme_starts(t.substr(ls, le - ls));
  std::size_t best = ls;
  for (std::uint32_t s : starts) {
    if (ls + s >= p) break;
    best = ls + s;
  }
  return best;
}

std::size_t prev_backspace(std::string_view t, std::size_t p) {
  if (p == 0) return 0;
  const std::size_t c = prev_char(t, p);
  const std::string_view cluster = t.substr(c, p - c);
  bool joiner = false, pictographic = false;
  for (std::size_t i = 0; i < cluster.size();) {
    char32_t cp = 0;
    i += util::decode(cluster, i, cp);
    if (cp == 0x20E3 || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0x1F1E6 && cp <= 0x1F1FF) ||
        (cp >= 0xE0020 && cp <= 0xE007F))
      return c;
    if (cp == 0x200D) joiner = true;
    if (rivi_rodu::fonts::fallback::is_pictographic(cp)) pictographic = true;
  }
  if (joiner && pictographic) return c;
  if (cluster == "\r\n") return c;
  return util::prev_scalar(t, p);
}

}  // namespace replace

namespace {

bool c0_or_c1(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool any_pill_overlaps(const std::vector<model::MarkRange>& marks, std::size_t s, std::size_t e) {
  for (const auto& m : marks)
    if (util::is_pill(m) && m.start < e && m.end > s) return true;
  return false;
}

}  // namespace

Wiped TextEdit::sanitize(bool is_secure, LineMode mode, std::string_view t) {
  Wiped out;
  out.reserve(t.size());
  const bool single = mode == LineMode::Single || (mode == LineMode::Auto && is_secure);
  if (single) {
    for (std::size_t i = 0; i < t.size();) {
      char32_t cp = 0;
      const std::size_t n = util::decode(t, i, cp);
      if (!c0_or_c1(cp) && cp != 0x2028 && cp != 0x2029) out.append(t.substr(i, n));
      i += n;
    }
    return out;
  }
  if (!is_secure) {
    if (t.find('\r') == std::string_view::npos) {
      out.append(t);
      return out;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
      out.push_back(t[i]);
    }
    return out;
  }
  // Secure multi-line: line breaks become line feeds, other controls go.
  for (std::size_t i = 0; i < t.size();) {
    char32_t cp = 0;
    const std::size_t n = util::decode(t, i, cp);
    if (cp == '\r') {
      out.push_back('\n');
      i += (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (cp == '\t' || cp == '\n' || !(c0_or_c1(cp) || cp == 0x2028 || cp == 0x2029)) out.append(t.substr(i, n));
    i += n;
  }
  return out;
}

void TextEdit::insert(std::string_view t) {
  const auto [s, e] = range();
  replace(s, e, t, history::EditKind::Insert);
}

void TextEdit::replace(std::size_t start, std::size_t end, std::string_view t, history::EditKind kind) {
  // 1. Secure text bypasses formatting and history.
  if (secure) {
    if (mask_replaces_all()) {
      start = 0;
      end = text.size();
    }
    start = std::min(start, text.size());
    end = std::clamp(end, start, text.size());
    Wiped next;
    next.reserve(text.size() - (end - start) + t.size());
    next.append(text.view().substr(0, start));
    next.append(t);
    next.append(text.view().substr(end));
    replace_text(std::move(next));
    anchor = caret = start + t.size();
    edited = true;
    return;
  }
  // 2.
  sync_invariants();
  // 3. Pills are never cut.
  if (start == end) {
    if (const auto* p = util::pill_strictly_around(marks, start)) start = end = p->end;
  } else {
    if (const auto* p = util::pill_strictly_around(marks, start)) start = p->start;
    if (const auto* p = util::pill_strictly_around(marks, end)) end = p->end;
  }
  // 4.
  if (kind == history::EditKind::Insert && history && history->run != history::RunState::Closed)
    own_history().run = history::RunState::Closed;
  // 5.
  if (start > end || end > text.size() || !text.on_boundary(start) || !text.on_boundary(end))
    base::panic("text replacement outside the text or inside a character");
  // 6. The same text again only moves the selection.
  if (end - start == t.size() && text.equal_at(start, t) && !typing && !any_pill_overlaps(marks, start, end)) {
    anchor = caret = start + t.size();
    cancel_composition();
    edited = true;
    return;
  }
  // 7. The before-state, when recording.
  std::optional<history::Ranged> ranged;
  if (group.idle()) {
    ranged.emplace();
    ranged->before = meta();
    ranged->removed = text.slice(start, end - start);
    ranged->start = start;
    ranged->len_before = text.size();
    ranged->prior = history ? prior(*history, text, anchor == caret) : prior(history::History{}, text, anchor == caret);
  }
  // 8. Marks of the inserted text.
  std::vector<model::Mark> new_marks;
  if (!t.empty()) {
    std::optional<typing::Typing> style = std::move(typing);
    typing.reset();
    if (style && style->anchor == anchor && style->caret == caret) {
      new_marks = std::move(style->marks);
    } else if (start == end) {
      new_marks = inherited_marks_at(start);
    } else {
      const std::size_t para = paragraph_at(start);
      const bool code = para < blocks.size() && blocks[para].kind == 4;
      if (!code)
        for (const auto& m : marks)
          if (m.start <= start && start < m.end) new_marks.push_back(m.mark);
    }
  } else {
    typing.reset();
  }
  // 9.
  apply_text_and_attr_replace(start, end, t, new_marks, std::nullopt, 0, false);
  // 10.-11. The undo record; the Ranged copy wipes its removed text when it goes.
  if (ranged) record_ranged(std::move(*ranged), kind);
}

void TextEdit::apply_text_and_attr_replace(std::size_t s, std::size_t e, std::string_view t,
                                           const std::vector<model::Mark>& m, std::optional<std::uint8_t> k,
                                           std::uint8_t v, bool soft) {
  // 1.
  goal_x.reset();
  upstream = false;
  if (s > e || e > text.size() || !text.on_boundary(s) || !text.on_boundary(e))
    base::panic("text replacement outside the text or inside a character");
  const std::size_t l = t.size();
  // 2. Plain fast path.
  const bool plain = marks.empty() && m.empty() && (!k || *k == 0) && soft_breaks.empty() && !soft &&
                     blocks.all_paragraphs();
  if (plain) {
    const std::size_t removed_lines = text.lines_in(s, e - s);
    const std::size_t added_lines = replace::count_newlines(t);
    splice_text(s, e - s, t);
    if (added_lines > removed_lines) blocks.resize(blocks.size() + added_lines - removed_lines, rivi_rodu::block::Block{});
    else blocks.resize(blocks.size() - std::min(blocks.size(), removed_lines - added_lines));
    anchor = caret = s + l;
    cancel_composition();
    return;
  }
  // 3. General path; lines are counted in the text before the edit.
  const std::size_t sl = paragraph_at(s);
  const std::size_t el = sl + text.lines_in(s, e - s);
  const std::size_t sls = text.line_start(s), sle = text.line_end(s);
  const std::size_t els = text.line_start(e);
  const std::size_t n = replace::count_newlines(t);
  const auto soft_at = [&](std::size_t i) {
    return std::binary_search(soft_breaks.begin(), soft_breaks.end(), static_cast<std::uint32_t>(i));
  };
  const auto block_of = [&](std::size_t i) { return i < blocks.size() ? blocks[i] : rivi_rodu::block::Block{}; };
  // 3.1 The surviving block.
  rivi_rodu::block::Block survivor = block_of(sl);
  bool survivor_soft = soft_at(sl);
  if (sl < el && sls == sle && s == sls && e == els) {
    survivor = block_of(el);
    survivor_soft = soft_at(el) && sl != 0;
  }
  // 3.2-3.3 Blocks.
  rivi_rodu::block::Block fresh{k ? *k : (survivor.kind == 4 ? std::uint8_t{4} : std::uint8_t{0}), v};
  if (sl < blocks.size()) {
    const std::size_t drop_end = std::min(el + 1, blocks.size());
    blocks.erase(sl + 1, drop_end);
    blocks.set(sl, survivor);
    blocks.insert(sl + 1, n, fresh);
  } else {
    blocks.resize(sl, rivi_rodu::block::Block{});
    blocks.push_back(survivor);
    blocks.insert(blocks.size(), n, fresh);
  }
  // 3.4 Soft breaks.
  if (!soft_breaks.empty() || (sl != 0 && survivor_soft) || (soft && n > 0)) {
    std::vector<std::uint32_t> next;
    next.reserve(soft_breaks.size() + n + 1);
    for (std::uint32_t b : soft_breaks) {
      if (b < sl) {
        next.push_back(b);
      } else if (b > el) {
        const auto shifted = static_cast<std::int64_t>(b) + static_cast<std::int64_t>(sl) - static_cast<std::int64_t>(el) +
                             static_cast<std::int64_t>(n);
        if (shifted > 0) next.push_back(static_cast<std::uint32_t>(shifted));
      }
    }
    if (sl != 0 && survivor_soft) next.push_back(static_cast<std::uint32_t>(sl));
    if (soft)
      for (std::size_t i = 1; i <= n; ++i) next.push_back(static_cast<std::uint32_t>(sl + i));
    soft_breaks = std::move(next);
  }
  // 3.5 Existing marks.
  const auto d = static_cast<std::ptrdiff_t>(l) - static_cast<std::ptrdiff_t>(e - s);
  const bool overlapped = std::any_of(marks.begin(), marks.end(), [&](const model::MarkRange& mr) {
    return mr.end > s && mr.start < e;
  });
  if (!overlapped) {
    // Nothing to cut: the marks after the edit only move.
    for (auto& mr : marks)
      if (mr.end > s) {
        mr.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mr.start) + d);
        mr.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mr.end) + d);
      }
  } else {
    std::vector<model::MarkRange> next;
    next.reserve(marks.size() + 1);
    for (auto& mr : marks) {
      if (mr.end <= s) {
        next.push_back(std::move(mr));
      } else if (mr.start >= e) {
        mr.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mr.start) + d);
        mr.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mr.end) + d);
        next.push_back(std::move(mr));
      } else {
        if (util::is_pill(mr)) continue;
        if (mr.start < s) next.push_back({mr.mark, mr.start, s});
        if (mr.end > e) next.push_back({mr.mark, s + l, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mr.end) + d)});
      }
    }
    marks = std::move(next);
  }
  // 3.6 Marks of the new text.
  if (l > 0) {
    for (const auto& mk : m) {
      if (mk.tag() == 6) continue;
      if (t == "\n") {
        const bool continues = std::any_of(marks.begin(), marks.end(), [&](const model::MarkRange& r) {
          return r.mark == mk && r.start >= s + 1;
        });
        if (!continues) continue;
      }
      marks.push_back({mk, s, s + l});
    }
  }
  // 3.7 The text.
  splice_text(s, e - s, t);
  anchor = caret = s + l;
  cancel_composition();
  // 3.8
  sync_invariants();
  edited = true;
}

void TextEdit::replace_text(Wiped t) {
  // 1. The old buffer is zeroed as it goes.
  text = std::move(t);
  // 2.-3.
  anchor = caret = text.size();
  marks.clear();
  soft_breaks.clear();
  blocks.clear();
  if (!secure) blocks.assign(replace::count_newlines(text.view()) + 1, rivi_rodu::block::Block{});
  typing.reset();
  // 4.
  cancel_composition();
  edited = false;
  concealed = false;
  // 5.
  history = std::make_shared<history::History>();
  history_lent = false;
  // 6.
  if (!group.idle()) {
    if (secure) group.v = history::Group::Masked{};
    else group.v = history::Group::Open{snapshot_now()};
  }
}

}  // namespace dudo_veru
