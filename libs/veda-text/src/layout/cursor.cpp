#include <rivi_rodu/layout/cursor.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>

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
  const auto& lines = layout.lines();
  const bool has_boxes = !layout.inline_boxes().empty();
  const bool inset = std::any_of(lines.begin(), lines.end(), [](const typeset::Line& l) { return l.metrics.x_offset != 0; });
  if (!has_boxes && !inset) {
    const typeset::Cursor c = layout.cursor_at_point(x, y);
    return {c.index, c.upstream};
  }
  const auto out = [&](std::uint32_t index, bool upstream) {
    const typeset::Cursor c = layout.cursor(index, upstream);
    return Cursor{c.index, c.upstream};
  };
  if (lines.empty()) return {};
  const typeset::Line& first = lines.front();
  const typeset::Line& last = lines.back();
  if (y <= first.top() && x <= first.left()) return out(0, false);
  const typeset::Line* line = nullptr;
  if (y >= last.bottom()) {
    if (x >= last.left() + last.metrics.advance) return out(last.text.end, true);
    line = y <= first.top() ? &first : &last;
  } else if (y <= first.top() || y < 0) {
    line = &first;
  } else {
    line = &last;
    for (const typeset::Line& l : lines) {
      if (l.top() <= y && y < l.bottom()) {
        line = &l;
        break;
      }
    }
  }
  if (x <= line->left()) return layout.is_rtl() ? out(line->text.end, true) : out(line->text.start, false);
  // A pill's boxes are atomic: a point on one answers its edge.
  if (has_boxes) {
    for (const typeset::LineItem& item : line->items) {
      if (item.kind != typeset::LineItem::Kind::Box) continue;
      const typeset::PlacedBox& b = line->boxes[item.index];
      if ((b.id & PILL_BOX) != 0 && b.x <= x && x <= b.x + b.width) return out(b.index, (b.id & 1) != 0);
    }
  }
  for (const typeset::LineItem& item : line->items) {
    if (item.kind != typeset::LineItem::Kind::Run) continue;
    const typeset::GlyphRun& run = line->runs[item.index];
    for (std::uint32_t ci : run.clusters) {
      const typeset::Cluster& c = layout.clusters()[ci];
      const float w = layout.cluster_width(ci);
      if (c.x + w < x) continue;
      const float d = x - c.x, h = w * 0.5f;
      if (run.direction == typeset::Direction::RightToLeft) return d <= h ? out(c.text.end, true) : out(c.text.start, false);
      if (d <= h || c.is_line_break()) return out(c.text.start, false);
      return out(c.text.end, true);
    }
  }
  if (line->ended_explicitly() && line->cluster_end > line->cluster_start) return out(cursor_line_end(layout, *line), false);
  return layout.is_rtl() ? out(line->text.start, false) : out(line->text.end, true);
}

typeset::Rect cursor_geometry(Cursor cursor, const typeset::Layout& layout, float width) {
  typeset::Rect r = layout.caret(cursor.index, cursor.upstream, width);
  const auto& lines = layout.lines();
  const auto& clusters = layout.clusters();
  const auto [before, after] = layout.clusters_beside({cursor.index, cursor.upstream});
  const auto extend = [&](const typeset::Line& line, double left) {
    return typeset::Rect{left, std::min(line.top(), line.content_top()), left + width,
                         std::max(line.bottom(), line.content_bottom())};
  };
  bool placed = false;
  if (before && after) {
    const typeset::Cluster& b = clusters[*before];
    const typeset::Cluster& a = clusters[*after];
    const typeset::Line& lb = lines[layout.cluster_line(*before)];
    const typeset::Line& la = lines[layout.cluster_line(*after)];
    if (lb.top() != la.top()) {
      // At a line boundary the affinity picks the line, except after a hard break.
      const bool later = lb.ended_explicitly() || (b.rtl() ? cursor.upstream : !cursor.upstream);
      r = later ? extend(la, a.x) : extend(lb, b.rtl() ? b.x : b.x + layout.cluster_width(*before));
      placed = true;
    }
  }
  if (!placed) {
    if (const auto li = layout.line_of(cursor.index)) {
      const typeset::Line& line = lines[*li];
      if (r.y0 == line.top()) {
        r.y0 = std::min(line.top(), line.content_top());
        r.y1 = std::max(line.bottom(), line.content_bottom());
      }
    }
  }
  // A caret at a pill's position sits against the pill's outer edge, never inside it.
  std::vector<std::uint64_t> ids;
  for (const typeset::InlineBox& b : layout.inline_boxes()) {
    if ((b.id & PILL_BOX) != 0 && b.index == cursor.index) ids.push_back(b.id);
  }
  if (ids.empty() || lines.empty()) return r;
  const double mid = (r.y0 + r.y1) * 0.5;
  const typeset::Line* line = nullptr;
  for (const typeset::Line& l : lines) {
    if (l.top() <= mid && mid <= l.bottom()) {
      line = &l;
      break;
    }
  }
  if (line == nullptr) return r;
  std::vector<const typeset::PlacedBox*> mine;
  for (const typeset::PlacedBox& b : line->boxes) {
    if (std::find(ids.begin(), ids.end(), b.id) != ids.end()) mine.push_back(&b);
  }
  if (mine.empty()) return r;
  double left = r.x0;
  const auto closing = std::find_if(mine.begin(), mine.end(), [](const typeset::PlacedBox* b) { return (b->id & 1) != 0; });
  if (closing != mine.end()) {
    left = (*closing)->x + (*closing)->width;
  } else {
    const typeset::PlacedBox& b = *mine.front();
    left = b.x;
    for (const typeset::GlyphRun& run : line->runs) {
      if (!run.text.contains(b.index)) continue;
      left = std::fabs(b.x + b.width - run.x) <= 1 ? b.x : run.x - b.width;
      break;
    }
  }
  r.x0 = left;
  r.x1 = left + width;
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

namespace {

// A cluster on a line in visual order, with the cursors at its left and right edges.
struct VisualCluster {
  float left = 0;
  float right = 0;
  Cursor at_left;
  Cursor at_right;
  bool space = false;
};

std::vector<VisualCluster> visual_clusters(const typeset::Layout& l, const typeset::Line& line) {
  std::vector<VisualCluster> out;
  for (const typeset::LineItem& item : line.items) {
    if (item.kind != typeset::LineItem::Kind::Run) continue;
    for (std::uint32_t ci : line.runs[item.index].clusters) {
      const typeset::Cluster& c = l.clusters()[ci];
      if (c.is_line_break()) continue;
      VisualCluster v;
      v.left = c.x;
      v.right = c.x + l.cluster_width(ci);
      v.space = c.whitespace != typeset::Whitespace::None;
      if (c.rtl()) {
        v.at_left = {c.text.end, true};
        v.at_right = {c.text.start, false};
      } else {
        v.at_left = {c.text.start, false};
        v.at_right = {c.text.end, true};
      }
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace

float caret_x(const typeset::Layout& layout, Cursor cursor) {
  return static_cast<float>(cursor_geometry(cursor, layout, 0).x0);
}

VisualMove visual_move(const typeset::Layout& layout, Cursor cursor, bool right, bool word) {
  const float x = caret_x(layout, cursor);
  VisualMove stay{cursor, x};
  if (layout.lines().empty()) return stay;
  const typeset::Rect g = cursor_geometry(cursor, layout, 0);
  const typeset::Line& line = layout.lines()[cursor_line_at(layout, (g.y0 + g.y1) * 0.5)];
  const std::vector<VisualCluster> v = visual_clusters(layout, line);
  if (v.empty()) return stay;
  constexpr float eps = 0.01f;
  const auto n = static_cast<std::ptrdiff_t>(v.size());
  const auto center = [&](std::ptrdiff_t i) { return (v[static_cast<std::size_t>(i)].left + v[static_cast<std::size_t>(i)].right) * 0.5f; };
  const auto at = [&](std::ptrdiff_t i) -> const VisualCluster& { return v[static_cast<std::size_t>(i)]; };
  std::ptrdiff_t i = -1;
  if (right) {
    for (std::ptrdiff_t k = 0; k < n && i < 0; ++k)
      if (center(k) > x + eps) i = k;
    if (i < 0) return stay;
    if (word) {
      while (i + 1 < n && at(i).space) ++i;
      while (i + 1 < n && !at(i).space && !at(i + 1).space) ++i;
    }
    // Land on the next cluster's left edge where it touches, so a further step goes on.
    const Cursor c = (i + 1 < n && std::fabs(at(i + 1).left - at(i).right) <= eps) ? at(i + 1).at_left : at(i).at_right;
    return {c, caret_x(layout, c)};
  }
  for (std::ptrdiff_t k = n - 1; k >= 0 && i < 0; --k)
    if (center(k) < x - eps) i = k;
  if (i < 0) return stay;
  if (word) {
    while (i > 0 && at(i).space) --i;
    while (i > 0 && !at(i).space && !at(i - 1).space) --i;
  }
  const Cursor c = (i > 0 && std::fabs(at(i - 1).right - at(i).left) <= eps) ? at(i - 1).at_right : at(i).at_left;
  return {c, caret_x(layout, c)};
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
          const float w = layout.cluster_width(ci);
          if (w > 0 && c.text.start >= start && c.text.start < end) segments.emplace_back(c.x, c.x + w);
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
