#include <rivi_rodu/layout/cursor.hpp>
#include <typeset/layout.hpp>

#include <algorithm>

namespace rivi_rodu::layout::cursor {

namespace {

// The line whose box holds y: the first above it, the last below it.
std::size_t cursor_line_at(const typeset::Layout& l, double m) {
  const auto& lines = l.lines();
  if (m < 0) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].top() <= m && m < lines[i].bottom()) return i;
  }
  return lines.size() - 1;
}

// The start of the cluster holding the line's last byte when it ends in a hard break.
std::uint32_t cursor_line_end(const typeset::Layout& l, const typeset::Line& line) {
  if (line.ended_explicitly() && line.cluster_end > line.cluster_start) {
    return l.clusters()[line.cluster_end - 1].text.start;
  }
  return line.text.end;
}

}  // namespace

Cursor cursor_from_point(const typeset::Layout& layout, float x, float y) {
  const typeset::Hit h = layout.hit(x, y);
  return {h.index, h.upstream};
}

typeset::Rect cursor_geometry(Cursor cursor, const typeset::Layout& layout, float width) {
  typeset::Rect r = layout.caret(cursor.index, cursor.upstream, width);
  if (const auto li = layout.line_of(cursor.index)) {
    const typeset::Line& line = layout.lines()[*li];
    if (r.y0 == line.top()) {
      r.y0 = std::min(line.top(), line.content_top());
      r.y1 = std::max(line.bottom(), line.content_bottom());
    }
  }
  return r;
}

std::uint32_t line_edge(const typeset::Layout& layout, std::uint32_t position, bool end) {
  if (layout.lines().empty()) return position;
  const typeset::Rect c = cursor_geometry({position, false}, layout, 0);
  const typeset::Line& line = layout.lines()[cursor_line_at(layout, (c.y0 + c.y1) * 0.5)];
  return end ? cursor_line_end(layout, line) : line.text.start;
}

std::optional<std::pair<std::uint32_t, float>> move_line(const typeset::Layout& layout, std::uint32_t position,
                                                         bool down, bool keep_goal, float goal_x) {
  const auto& lines = layout.lines();
  if (lines.empty()) return std::nullopt;
  const typeset::Rect c = cursor_geometry({position, false}, layout, 0);
  const float goal = keep_goal ? goal_x : static_cast<float>(c.x0);
  const std::size_t current = cursor_line_at(layout, (c.y0 + c.y1) * 0.5);
  if (down && current + 1 >= lines.size()) return std::nullopt;
  if (!down && current == 0) return std::pair<std::uint32_t, float>{0, goal};
  const typeset::Line& target = lines[down ? current + 1 : current - 1];
  const Cursor hit = cursor_from_point(layout, goal, (target.top() + target.bottom()) * 0.5f);
  return std::pair<std::uint32_t, float>{hit.index, goal};
}

std::vector<std::pair<typeset::Rect, std::uint32_t>> range_boxes(const typeset::Layout& layout, std::uint32_t start,
                                                                 std::uint32_t end, bool include_pills) {
  std::vector<std::pair<typeset::Rect, std::uint32_t>> out;
  if (start >= end) return out;
  const bool has_boxes = !layout.inline_boxes().empty();
  const bool justified = layout.alignment() == typeset::Alignment::Justify;
  for (std::uint32_t li = 0; li < layout.lines().size(); ++li) {
    const typeset::Line& line = layout.lines()[li];
    const bool overlaps = line.text.start < end && start < line.text.end;
    if (!overlaps) continue;
    const float left = line.left();
    float right = left + line.metrics.advance;
    if (justified && !has_boxes) {
      right = left;
      for (const typeset::GlyphRun& r : line.runs) right += r.advance;
    }
    const double top = std::min(line.top(), line.content_top());
    const double bottom = std::max(line.bottom(), line.content_bottom());
    std::vector<std::pair<double, double>> segments;
    if (!has_boxes && start <= line.text.start && line.text.end <= end) {
      segments.emplace_back(left, right);
    } else {
      for (const typeset::LineItem& item : line.items) {
        if (item.kind == typeset::LineItem::Kind::Box) {
          const typeset::PlacedBox& b = line.boxes[item.index];
          if (!include_pills || (b.id & PILL_BOX) == 0 || b.width <= 0) continue;
          const std::uint32_t pos = (b.id & 1) != 0 && b.index > 0 ? b.index - 1 : b.index;
          if (pos >= start && pos < end) segments.emplace_back(b.x, b.x + b.width);
          continue;
        }
        for (std::uint32_t ci : line.runs[item.index].clusters) {
          const typeset::Cluster& c = layout.clusters()[ci];
          if (c.width() > 0 && c.text.start >= start && c.text.start < end) segments.emplace_back(c.x, c.x + c.width());
        }
      }
    }
    // A covered hard break shows as a tail a quarter of its run's height wide.
    if (line.ended_explicitly() && line.cluster_end > line.cluster_start) {
      const typeset::Cluster& brk = layout.clusters()[line.cluster_end - 1];
      if (brk.text.end - 1 < end) {
        float tail = 0;
        bool rtl = line.direction == typeset::Direction::RightToLeft;
        for (const typeset::GlyphRun& r : line.runs) {
          if (r.text.contains(brk.text.start)) {
            tail = (r.ascent + r.descent) * 0.25f;
            rtl = r.direction == typeset::Direction::RightToLeft;
          }
        }
        if (rtl) segments.emplace_back(left - tail, left);
        else segments.emplace_back(right, right + tail);
      }
    }
    std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : segments) {
      if (!merged.empty() && s.first <= merged.back().second + 0.5) merged.back().second = std::max(merged.back().second, s.second);
      else merged.push_back(s);
    }
    for (const auto& [a, b] : merged) {
      if (a < b) out.push_back({typeset::Rect{a, top, b, bottom}, li});
    }
  }
  return out;
}

}  // namespace rivi_rodu::layout::cursor
