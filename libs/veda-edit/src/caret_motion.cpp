#include "text_util.hpp"

#include <dudo_veru/caret_motion.hpp>
#include <dudo_veru/replace.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/segmenter.hpp>
#include <typeset/layout.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace dudo_veru {

namespace caret_motion {

namespace {

Run classify(std::string_view seg) {
  bool all_space = true, wordy = false;
  for (std::size_t i = 0; i < seg.size();) {
    char32_t cp = 0;
    i += util::decode(seg, i, cp);
    const auto c = static_cast<UChar32>(cp);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) all_space = false;
    if (cp == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
        u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      wordy = true;
  }
  if (all_space) return Run::Space;
  return wordy ? Run::Word : Run::Punctuation;
}

bool any_rtl_run(const typeset::Layout& l) {
  for (const auto& line : l.lines())
    for (const auto& r : line.runs)
      if (r.direction == typeset::Direction::RightToLeft) return true;
  return false;
}

}  // namespace

std::vector<RunRange> runs(std::string_view line) {
  std::vector<RunRange> out;
  std::size_t start = 0;
  for (std::uint32_t end : rivi_rodu::segmenter::word_ends(line)) {
    if (end <= start) continue;
    const Run kind = classify(line.substr(start, end - start));
    if (!out.empty() && kind != Run::Word && out.back().kind == kind) out.back().end = end;
    else out.push_back({start, end, kind});
    start = end;
  }
  return out;
}

VisualStep visual_in(const rivi_rodu::paragraphs::TextFlow& flow, std::size_t b, bool upstream, bool forward,
                     bool word, bool concealed) {
  VisualStep out;
  const rivi_rodu::paragraphs::Piece piece = flow.piece_at(b);
  if (piece.layout == nullptr) return out;
  const typeset::Layout& layout = *piece.layout;
  // 1. Logical steps are exact for purely left-to-right text.
  if (!(layout.is_rtl() || piece.flow.is_rtl() || any_rtl_run(layout))) return out;
  // 2.
  if (concealed) return out;
  // 3.
  namespace cursor = rivi_rodu::layout::cursor;
  auto g = static_cast<std::uint32_t>(piece.shaped(b));
  bool aff = upstream;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const float gx = cursor::caret_x(layout, {g, aff});
    cursor::VisualMove mv = cursor::visual_move(layout, {g, aff}, forward, word);
    if (mv.cursor.index == g && std::fabs(mv.x - gx) < 0.01f) {
      const float ox = cursor::caret_x(layout, {g, !aff});
      mv = cursor::visual_move(layout, {g, !aff}, forward, word);
      if (mv.cursor.index == g && std::fabs(mv.x - ox) < 0.01f) break;
    }
    const std::size_t offset = piece.content(mv.cursor.index);
    if (mv.cursor.index == g || offset != b) {
      out.kind = VisualStep::Kind::Target;
      out.index = offset;
      out.upstream = mv.cursor.upstream;
      return out;
    }
    g = mv.cursor.index;
    aff = mv.cursor.upstream;
  }
  out.kind = VisualStep::Kind::Edge;
  out.direction = piece.flow;
  return out;
}

}  // namespace caret_motion

namespace {

// The first pill holding p, start included.
const model::MarkRange* pill_from(const std::vector<model::MarkRange>& ms, std::size_t p) {
  for (const auto& m : ms)
    if (util::is_pill(m) && m.start <= p && p < m.end) return &m;
  return nullptr;
}

// The first pill holding p, end included.
const model::MarkRange* pill_to(const std::vector<model::MarkRange>& ms, std::size_t p) {
  for (const auto& m : ms)
    if (util::is_pill(m) && m.start < p && p <= m.end) return &m;
  return nullptr;
}

}  // namespace

std::size_t TextEdit::next_word(std::size_t pos) const {
  const std::string_view t = text.view();
  if (is_concealed()) return t.size();
  std::size_t p = std::min(pos, t.size());
  for (;;) {
    if (const auto* pill = pill_from(marks, p)) return pill->end;
    if (p >= t.size()) return t.size();
    if (t[p] == '\n') {
      p = replace::next_char(t, p);
      continue;
    }
    const std::size_t ls = util::line_start(t, p), le = util::line_end(t, p);
    const auto rs = caret_motion::runs(t.substr(ls, le - ls));
    const std::size_t off = p - ls;
    const auto it = std::find_if(rs.begin(), rs.end(), [&](const caret_motion::RunRange& r) { return r.start <= off && off < r.end; });
    if (it == rs.end()) return t.size();
    if (it->kind == caret_motion::Run::Space) {
      p = ls + it->end;
      continue;
    }
    const std::size_t candidate = ls + it->end;
    std::size_t best = candidate;
    for (const auto& m : marks)
      if (util::is_pill(m) && p < m.start && m.start < candidate) best = std::min(best, m.start);
    return best;
  }
}

std::size_t TextEdit::prev_word(std::size_t pos) const {
  const std::string_view t = text.view();
  if (is_concealed()) return 0;
  std::size_t p = std::min(pos, t.size());
  for (;;) {
    if (const auto* pill = pill_to(marks, p)) return pill->start;
    if (p == 0) return 0;
    const std::size_t ls = util::line_start(t, p);
    if (p == ls) {
      p = replace::prev_char(t, p);
      if (pill_to(marks, p)) return p;
      continue;
    }
    const std::size_t le = util::line_end(t, p);
    const auto rs = caret_motion::runs(t.substr(ls, le - ls));
    const std::size_t off = p - ls;
    const auto it = std::find_if(rs.begin(), rs.end(), [&](const caret_motion::RunRange& r) { return r.start < off && off <= r.end; });
    if (it == rs.end()) return ls;
    if (it->kind == caret_motion::Run::Space) {
      p = ls + it->start;
      if (p == ls) return p;
      if (pill_to(marks, p)) return p;
      continue;
    }
    const std::size_t candidate = ls + it->start;
    std::size_t best = candidate;
    bool found = false;
    for (const auto& m : marks)
      if (util::is_pill(m) && candidate < m.end && m.end < p && (!found || m.end > best)) {
        best = m.end;
        found = true;
      }
    return best;
  }
}

std::size_t TextEdit::line_edge(const rivi_rodu::paragraphs::TextFlow* flow, bool forward) const {
  if (is_concealed()) return forward ? text.size() : 0;
  const std::size_t at = std::min(caret, text.size());
  if (flow != nullptr) return std::min(flow->line_edge(at, forward), text.size());
  return forward ? text.line_end(at) : text.line_start(at);
}

std::pair<std::size_t, std::uint8_t> TextEdit::visual_step(const rivi_rodu::paragraphs::TextFlow* flow, bool forward,
                                                           bool word) const {
  if (flow == nullptr) return {caret, 2};
  const bool hidden = is_concealed();
  std::size_t shown = caret;
  if (hidden) shown = display_index(caret);
  const caret_motion::VisualStep v = caret_motion::visual_in(*flow, shown, upstream, forward, word, hidden);
  if (v.kind == caret_motion::VisualStep::Kind::Declined) return {caret, 2};
  if (v.kind == caret_motion::VisualStep::Kind::Edge) {
    const bool ltr = !v.direction.is_rtl();
    const bool logical_forward = ltr == forward;
    const std::string_view t = text.view();
    std::size_t p = 0;
    if (logical_forward) p = word ? next_word(caret) : replace::next_char(t, caret);
    else p = word ? prev_word(caret) : replace::prev_char(t, caret);
    return {p, 0};
  }
  std::size_t p = hidden ? model_index(v.index) : std::min(v.index, text.size());
  return {p, static_cast<std::uint8_t>(v.upstream ? 1 : 0)};
}

void TextEdit::move_h(std::size_t target, bool affinity, bool extend, bool forward,
                      const rivi_rodu::paragraphs::TextFlow* flow) {
  if (extend || anchor == caret) {
    set(target, extend);
    if (caret == target) upstream = affinity;
    typing.reset();
    return;
  }
  const auto [s, e] = range();
  std::size_t to = forward ? e : s;
  if (!is_concealed() && flow != nullptr) {
    const typeset::Rect a = flow->caret(s, false, 0);
    const typeset::Rect b = flow->caret(e, true, 0);
    if (std::fabs(a.y0 - b.y0) < 1.0) {
      const bool a_right = a.x0 > b.x0;
      if (forward) to = a_right ? s : e;
      else to = a_right ? e : s;
    } else {
      const bool rtl = flow->piece_at(caret).flow.is_rtl();
      to = (forward != rtl) ? e : s;
    }
  }
  anchor = caret = to;
  upstream = false;
  typing.reset();
}

}  // namespace dudo_veru
