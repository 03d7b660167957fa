#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>

namespace rivi_rodu::paragraphs {

namespace {

std::uint32_t flow_u32(std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, 0xFFFFFFFFu)); }

float flow_round64(double v) { return static_cast<float>(std::round(v * 64) / 64); }

// Each pill is wrapped in two 3-byte isolate marks.
std::size_t flow_to_shaped(std::size_t position, std::size_t start, std::size_t end, PillRangeList pills) {
  const std::size_t local = std::clamp(position, start, end) - start;
  std::size_t shift = 0;
  for (const auto& [s, e] : pills) shift += 3 * ((local > s) + (local >= e));
  return local + shift;
}

}  // namespace

SpansIn spans_in(std::span<const layout::span::Span> spans, std::size_t start, std::size_t end, PillRangeList pills,
                 bool sorted) {
  SpansIn out;
  out.at_ = spans.data();
  out.stop_ = spans.data() + spans.size();
  out.start_ = start;
  out.end_ = end;
  out.pills_ = pills;
  if (sorted && spans.size() > 8) {
    out.narrowed_ = true;
    const auto first = std::partition_point(spans.begin(), spans.end(),
                                            [&](const layout::span::Span& s) { return s.range.end <= start; });
    out.at_ = spans.data() + (first - spans.begin());
  }
  return out;
}

std::optional<layout::span::Span> SpansIn::next() {
  while (at_ != stop_) {
    const layout::span::Span& s = *at_++;
    if (s.range.start >= end_) {
      // Sorted: nothing further starts inside.
      if (narrowed_) at_ = stop_;
      continue;
    }
    if (s.range.end <= start_) continue;
    source_ = &s;
    layout::span::Span c = s;
    c.range.start = flow_u32(flow_to_shaped(s.range.start, start_, end_, pills_));
    c.range.end = flow_u32(flow_to_shaped(s.range.end, start_, end_, pills_));
    return c;
  }
  return std::nullopt;
}

std::size_t Piece::shaped(std::size_t position) const {
  if (whole) return position;
  return flow_to_shaped(position, start, end, pill_ranges);
}

std::size_t Piece::content(std::size_t p) const {
  if (whole) return p;
  std::size_t shift = 0;
  for (const auto& [s, e] : pill_ranges) {
    if (p <= s + shift) return p - shift + start;
    if (p <= s + shift + 3) return s + start;
    if (p < e + shift + 3) return p - shift - 3 + start;
    if (p <= e + shift + 6) return e + start;
    shift += 6;
  }
  return p - 6 * pill_ranges.size() + start;
}

std::optional<std::pair<std::size_t, std::size_t>> Piece::clip(std::size_t a, std::size_t b) const {
  if (whole) return a < b ? std::optional<std::pair<std::size_t, std::size_t>>({a, b}) : std::nullopt;
  if (a >= b || !(a < end && start < b)) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{shaped(std::max(a, start)), shaped(std::min(b, end))};
}

std::vector<Piece::Strike> Piece::strikes(std::span<const Strike> all) const {
  std::vector<Strike> out;
  for (const Strike& s : all) {
    if (const auto c = clip(s.start, s.end)) out.push_back({flow_u32(c->first), flow_u32(c->second), s.color});
  }
  return out;
}

MaybeBorrowed<layout::span::Span> Piece::spans(std::span<const layout::span::Span> all) const {
  MaybeBorrowed<layout::span::Span> out;
  if (whole) {
    out.borrowed = all;
    return out;
  }
  // Borrowed when the spans found are one stretch of the list that needs no moving.
  const layout::span::Span* first = nullptr;
  std::size_t count = 0;
  bool same = true;
  SpansIn look = spans_in(all, start, end, pill_ranges, spans_sorted);
  while (same) {
    const auto s = look.next();
    if (!s) break;
    if (first == nullptr) first = look.source();
    same = look.source() == first + count && s->range == look.source()->range;
    ++count;
  }
  if (same) {
    out.borrowed = count == 0 ? std::span<const layout::span::Span>() : std::span(first, count);
    return out;
  }
  out.is_borrowed = false;
  SpansIn take = spans_in(all, start, end, pill_ranges, spans_sorted);
  while (auto s = take.next()) out.owned.push_back(std::move(*s));
  return out;
}

MaybeBorrowed<layout::span::PillChip> Piece::pills(std::span<const layout::span::PillChip> all) const {
  MaybeBorrowed<layout::span::PillChip> out;
  if (whole) {
    out.borrowed = all;
    return out;
  }
  if (pill_ranges.empty()) return out;
  out.is_borrowed = false;
  // Chips come in text order; a chip counts only when its range is one the paragraph was
  // keyed with, so the shaped positions below are the ones its layout holds.
  std::size_t k = 0;
  for (const layout::span::PillChip& chip : all) {
    if (k == pill_ranges.size()) break;
    if (chip.range.start >= chip.range.end || chip.range.start < start || chip.range.end > end) continue;
    const std::size_t a = chip.range.start - start, b = chip.range.end - start;
    while (k < pill_ranges.size() && pill_ranges[k].first < a) ++k;
    if (k == pill_ranges.size() || pill_ranges[k].first != a || pill_ranges[k].second != b) continue;
    layout::span::PillChip c = chip;
    c.range.start = flow_u32(shaped(chip.range.start) + 3);
    c.range.end = flow_u32(shaped(chip.range.end) - 3);
    out.owned.push_back(std::move(c));
    ++k;
  }
  return out;
}

std::optional<Piece> Pieces::next() {
  if (pending_whole_) {
    pending_whole_ = false;
    return flow_.piece_at(0);
  }
  if (flow_.paragraphs_ == nullptr || at_ >= end_) return std::nullopt;
  if (flow_.paragraphs_->paragraphs[at_].top > limit_) return std::nullopt;
  return flow_.piece(at_++);
}

TextFlow TextFlow::of_whole(const SharedLayout& layout) {
  TextFlow f;
  f.whole_ = &layout;
  return f;
}

TextFlow TextFlow::of_paragraphs(const ParagraphLayout& layout) {
  TextFlow f;
  f.paragraphs_ = &layout;
  return f;
}

Flow TextFlow::flow() const {
  if (whole_ != nullptr) return (*whole_)->is_rtl() ? Flow::RightToLeft : Flow::LeftToRight;
  return paragraphs_->paragraphs.empty() ? Flow(Flow::LeftToRight) : paragraphs_->paragraphs[0].flow;
}

Piece TextFlow::piece(std::size_t i) const {
  const Paragraph& p = paragraphs_->paragraphs[i];
  Piece out;
  out.pill_ranges = p.pills;
  out.slot = &p.layout;
  out.start = p.start;
  out.end = p.end;
  out.index = i;
  out.inset_start = p.inset_start;
  out.inset_end = p.inset_end;
  out.layout = p.layout.get();
  out.top = p.top;
  out.height = p.height;
  out.flow = p.flow;
  out.is_shaped = p.shaped;
  out.spans_sorted = paragraphs_->spans_sorted;
  return out;
}

std::size_t TextFlow::index_at(std::size_t position) const {
  const auto& ps = paragraphs_->paragraphs;
  const auto it = std::lower_bound(ps.begin(), ps.end(), position, [](const Paragraph& p, std::size_t v) { return p.end < v; });
  return it == ps.end() ? ps.size() - 1 : static_cast<std::size_t>(it - ps.begin());
}

Piece TextFlow::piece_at(std::size_t position) const {
  if (whole_ == nullptr) return piece(index_at(position));
  Piece out;
  out.slot = whole_;
  out.layout = whole_->get();
  out.height = (*whole_)->height();
  out.flow = flow();
  out.whole = true;
  return out;
}

Pieces TextFlow::pieces() const {
  Pieces p;
  p.flow_ = *this;
  p.pending_whole_ = whole_ != nullptr;
  p.end_ = paragraphs_ != nullptr ? paragraphs_->paragraphs.size() : 0;
  return p;
}

Pieces TextFlow::pieces_in(float top, float bottom) const {
  Pieces p = pieces();
  if (paragraphs_ != nullptr) {
    const auto& ps = paragraphs_->paragraphs;
    const auto it = std::lower_bound(ps.begin(), ps.end(), top, [](const Paragraph& q, float t) { return q.top + q.height < t; });
    p.at_ = static_cast<std::size_t>(it - ps.begin());
    p.limit_ = bottom;
  }
  return p;
}

std::optional<std::pair<float, float>> TextFlow::extent() const {
  float left = std::numeric_limits<float>::max(), right = 0;
  const auto over = [&](const typeset::Layout& l) {
    for (const typeset::Line& line : l.lines()) {
      left = std::min(left, line.metrics.offset);
      right = std::max(right, line.metrics.offset + line.metrics.advance);
    }
  };
  if (whole_ != nullptr) {
    over(**whole_);
  } else {
    for (const Paragraph& p : paragraphs_->paragraphs) {
      if (std::isnan(p.top)) break;
      over(*p.layout);
    }
  }
  if (left <= right) return std::pair<float, float>{left, right};
  return std::nullopt;
}

float TextFlow::spec_height(const layout::span::LayoutStyle& style, float scale, bool fine) const {
  const float h = whole_ != nullptr ? (*whole_)->height() : paragraphs_->height;
  const float v = std::max(h, scale * style.resolved_line_height());
  return fine ? flow_round64(v) : std::ceil(v);
}

float TextFlow::stream_height_lag(float width, float scale) const {
  const typeset::Layout* l = nullptr;
  std::size_t total_lines = 0;
  if (whole_ != nullptr) {
    l = whole_->get();
    total_lines = l->lines().size();
  } else if (!paragraphs_->paragraphs.empty()) {
    l = paragraphs_->paragraphs.back().layout.get();
    for (const Paragraph& p : paragraphs_->paragraphs) total_lines += p.layout ? p.layout->lines().size() : 0;
  }
  if (l == nullptr || l->lines().empty()) return 0;
  const typeset::Line& last = l->lines().back();
  const float t = std::clamp((last.metrics.advance - last.metrics.trailing_whitespace) / std::max(width, 1.0f), 0.0f, 1.0f);
  const float f = total_lines == 1 ? 0.52f : 0.82f;
  return flow_round64(f * (last.metrics.line_height / scale) * (1 - t));
}

std::vector<BlockLine> TextFlow::block_lines(float fallback) const {
  std::vector<BlockLine> out;
  const auto lines_of = [&](const typeset::Layout& l, float top) {
    for (const typeset::Line& line : l.lines()) {
      const float bottom = line.bottom() > line.top() ? line.bottom() : line.top() + fallback;
      out.push_back({top + line.top(), top + bottom, top + line.metrics.baseline, line.ended_explicitly()});
    }
  };
  if (whole_ != nullptr) {
    lines_of(**whole_, 0);
    return out;
  }
  for (const Paragraph& p : paragraphs_->paragraphs) {
    if (std::isnan(p.top)) break;
    const std::size_t before = out.size();
    lines_of(*p.layout, p.top);
    if (out.size() == before) out.push_back({p.top, p.top + p.height, p.top + 0.8f * p.height, false});
    out.back().line_end = true;
  }
  return out;
}

FlowHit TextFlow::hit(float x, float y) const {
  const auto answer = [](const typeset::Layout& l, const Piece& piece, float px, float py) {
    const layout::cursor::Cursor c = layout::cursor::cursor_from_point(l, px, py);
    FlowHit h{piece.content(c.index), std::nullopt, c.upstream};
    if (c.upstream && c.index > 0) {
      if (const auto ci = l.cluster_at(c.index - 1); ci && !l.clusters()[*ci].is_line_break()) {
        h.anchor = piece.content(l.clusters()[*ci].text.start);
      }
    }
    return h;
  };
  if (whole_ != nullptr) return answer(**whole_, piece_at(0), x, y);
  const auto& ps = paragraphs_->paragraphs;
  const auto it = std::upper_bound(ps.begin(), ps.end(), y, [](float v, const Paragraph& p) { return v < p.top + p.height; });
  const std::size_t i = it == ps.end() ? ps.size() - 1 : static_cast<std::size_t>(it - ps.begin());
  const Paragraph& p = ps[i];
  if (p.start == p.end) return {p.start, std::nullopt, false};
  return answer(*p.layout, piece(i), x, y - p.top);
}

float TextFlow::empty_caret_x(const Paragraph& p, float width) const {
  if (p.flow != Flow::RightToLeft) return p.inset_start;
  const float r = paragraphs_->wrap != 0 ? paragraphs_->max_width : paragraphs_->width;
  return std::max(r - p.inset_end - width, p.inset_start);
}

typeset::Rect TextFlow::caret(std::size_t position, bool upstream, float width) const {
  if (whole_ != nullptr) return layout::cursor::cursor_geometry({flow_u32(position), upstream}, **whole_, width);
  const std::size_t i = index_at(position);
  const Paragraph& p = paragraphs_->paragraphs[i];
  if (p.start == p.end) {
    const float x = empty_caret_x(p, width);
    return {x, p.top, static_cast<double>(x) + width, static_cast<double>(p.top) + p.height};
  }
  typeset::Rect r = layout::cursor::cursor_geometry({flow_u32(piece(i).shaped(position)), upstream}, *p.layout, width);
  r.y0 += p.top;
  r.y1 += p.top;
  return r;
}

std::size_t TextFlow::line_edge(std::size_t position, bool end) const {
  if (whole_ != nullptr) return layout::cursor::line_edge(**whole_, flow_u32(position), end);
  const std::size_t i = index_at(position);
  const Paragraph& p = paragraphs_->paragraphs[i];
  if (p.start == p.end) return p.start;
  const Piece pc = piece(i);
  return pc.content(layout::cursor::line_edge(*p.layout, flow_u32(pc.shaped(position)), end));
}

std::optional<std::pair<std::size_t, float>> TextFlow::move_line(std::size_t position, bool down, bool keep_goal,
                                                                 float goal_x) const {
  if (whole_ != nullptr) {
    const auto r = layout::cursor::move_line(**whole_, flow_u32(position), down, keep_goal, goal_x);
    if (!r) return std::nullopt;
    return std::pair<std::size_t, float>{r->first, r->second};
  }
  const auto& ps = paragraphs_->paragraphs;
  const std::size_t i = index_at(position);
  const Paragraph& p = ps[i];
  std::size_t line = 0;
  float goal = goal_x;
  const bool empty = p.start == p.end || p.layout->lines().empty();
  if (empty) {
    if (!keep_goal) goal = empty_caret_x(p, 0);
  } else {
    const typeset::Rect c = layout::cursor::cursor_geometry({flow_u32(piece(i).shaped(position)), false}, *p.layout, 0);
    if (!keep_goal) goal = static_cast<float>(c.x0);
    const double m = (c.y0 + c.y1) * 0.5;
    const auto& lines = p.layout->lines();
    line = lines.size() - 1;
    if (m < 0) line = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].top() <= m && m < lines[k].bottom()) {
        line = k;
        break;
      }
    }
  }
  std::size_t target = i;
  std::optional<std::size_t> target_line;
  const std::size_t count = empty ? 1 : p.layout->lines().size();
  if (down) {
    if (line + 1 < count) target_line = line + 1;
    else if (i + 1 < ps.size()) {
      target = i + 1;
      target_line = 0;
    } else {
      return std::nullopt;
    }
  } else {
    if (line > 0) target_line = line - 1;
    else if (i > 0) {
      target = i - 1;
      const auto& lines = ps[target].layout->lines();
      if (!lines.empty()) target_line = lines.size() - 1;
    } else {
      return std::pair<std::size_t, float>{0, goal};
    }
  }
  const Paragraph& q = ps[target];
  if (q.start == q.end || !target_line || *target_line >= q.layout->lines().size()) {
    return std::pair<std::size_t, float>{q.start, goal};
  }
  const typeset::Line& tl = q.layout->lines()[*target_line];
  const layout::cursor::Cursor c = layout::cursor::cursor_from_point(*q.layout, goal, (tl.top() + tl.bottom()) * 0.5f);
  return std::pair<std::size_t, float>{piece(target).content(c.index), goal};
}

std::vector<std::pair<typeset::Rect, float>> TextFlow::range_boxes(std::size_t start, std::size_t end,
                                                                   bool include_pills) const {
  std::vector<std::pair<typeset::Rect, float>> out;
  if (start >= end) return out;
  if (whole_ != nullptr) {
    for (const auto& [r, line] : layout::cursor::range_boxes(**whole_, flow_u32(start), flow_u32(end), include_pills)) {
      out.push_back({r, (*whole_)->lines()[line].metrics.baseline});
    }
    return out;
  }
  const auto& ps = paragraphs_->paragraphs;
  for (std::size_t i = index_at(start); i < ps.size() && ps[i].start <= end; ++i) {
    const Paragraph& p = ps[i];
    const std::size_t first = out.size();
    const Piece pc = piece(i);
    if (p.start < end && start < p.end) {
      if (const auto clipped = pc.clip(start, end)) {
        for (const auto& [r, line] : layout::cursor::range_boxes(*p.layout, flow_u32(clipped->first), flow_u32(clipped->second), include_pills)) {
          out.push_back({typeset::Rect{r.x0, r.y0 + p.top, r.x1, r.y1 + p.top}, p.layout->lines()[line].metrics.baseline + p.top});
        }
      }
    }
    // A covered paragraph break shows as extra width on the paragraph's last line.
    if (!(p.end >= start && p.end < end && i + 1 < ps.size())) continue;
    const bool empty = p.start == p.end || p.layout->lines().empty();
    float w = paragraphs_->newline_width;
    double top = p.top, bottom = static_cast<double>(p.top) + p.height, left = 0, right = 0;
    float baseline = p.top + paragraphs_->blank_baseline;
    if (empty) {
      left = right = empty_caret_x(p, 0);
    } else {
      const typeset::Line& last = p.layout->lines().back();
      if (!last.runs.empty()) w = (last.runs.back().ascent + last.runs.back().descent) * 0.25f;
      top = std::min(last.top(), last.content_top()) + p.top;
      bottom = std::max(last.bottom(), last.content_bottom()) + p.top;
      baseline = last.metrics.baseline + p.top;
      left = last.left();
      right = left + last.metrics.advance;
    }
    const bool rtl = p.flow == Flow::RightToLeft;
    std::pair<typeset::Rect, float>* best = nullptr;
    for (std::size_t k = first; k < out.size(); ++k) {
      if (out[k].first.y0 != top) continue;
      if (best == nullptr || (rtl ? out[k].first.x0 < best->first.x0 : out[k].first.x1 > best->first.x1)) best = &out[k];
    }
    if (best != nullptr) {
      if (rtl) best->first.x0 -= w;
      else best->first.x1 += w;
    } else if (rtl) {
      out.push_back({typeset::Rect{left - w, top, left, bottom}, baseline});
    } else {
      out.push_back({typeset::Rect{right, top, right + w, bottom}, baseline});
    }
  }
  return out;
}

std::vector<typeset::Rect> TextFlow::inline_range_boxes(std::size_t start, std::size_t end) const {
  std::vector<typeset::Rect> out;
  if (start >= end) return out;
  const auto over = [&](const typeset::Layout& l, const Piece& pc, float top) {
    const auto clipped = pc.clip(start, end);
    if (!clipped) return;
    for (auto [r, li] : layout::cursor::range_boxes(l, flow_u32(clipped->first), flow_u32(clipped->second), false)) {
      const typeset::Line& line = l.lines()[li];
      float a = 0, d = 0;
      for (const typeset::GlyphRun& run : line.runs) {
        if (run.text.start < clipped->second && clipped->first < run.text.end) {
          a = std::max(a, run.ascent);
          d = std::max(d, std::abs(run.descent));
        }
      }
      if (std::max(a, d) > 0) {
        r.y0 = line.metrics.baseline - a;
        r.y1 = line.metrics.baseline + d;
      }
      out.push_back({r.x0, r.y0 + top, r.x1, r.y1 + top});
    }
  };
  if (whole_ != nullptr) {
    over(**whole_, piece_at(0), 0);
    return out;
  }
  const auto& ps = paragraphs_->paragraphs;
  for (std::size_t i = index_at(start); i < ps.size() && ps[i].start <= end; ++i) {
    if (ps[i].start < end && start < ps[i].end) over(*ps[i].layout, piece(i), ps[i].top);
  }
  return out;
}

}  // namespace rivi_rodu::paragraphs
