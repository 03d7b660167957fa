#include <typeset/layout.hpp>

#include <algorithm>

namespace typeset {

std::optional<std::uint32_t> Layout::cluster_at(std::uint32_t byte) const {
  std::size_t lo = 0, hi = clusters_.size();
  // The first cluster starting past the byte.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (byte < clusters_.start(mid)) hi = mid;
    else lo = mid + 1;
  }
  if (lo == 0) return std::nullopt;
  if (byte >= clusters_[lo - 1].text.end) return std::nullopt;
  return static_cast<std::uint32_t>(lo - 1);
}

std::optional<std::uint32_t> Layout::line_of(std::uint32_t index) const {
  if (lines_.empty()) return std::nullopt;
  const auto it = std::upper_bound(lines_.begin(), lines_.end(), index,
                                   [](std::uint32_t i, const Line& l) { return i < l.text.end; });
  if (it == lines_.end()) return static_cast<std::uint32_t>(lines_.size() - 1);
  return static_cast<std::uint32_t>(it - lines_.begin());
}

Hit Layout::hit(float x, float y) const {
  if (lines_.empty()) return {};
  std::size_t li = lines_.size() - 1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (y < lines_[i].metrics.max_coord) {
      li = i;
      break;
    }
  }
  const Line& line = lines_[li];
  const bool rtl = line.direction == Direction::RightToLeft;
  // The end of the line's content: before a hard break's own character.
  std::uint32_t content_end = line.text.end;
  if (line.cluster_end > line.cluster_start && clusters_[line.cluster_end - 1].is_line_break()) {
    content_end = clusters_[line.cluster_end - 1].text.start;
  }
  if (x <= line.left()) return rtl ? Hit{content_end, true} : Hit{line.text.start, false};
  for (const LineItem& item : line.items) {
    if (item.kind != LineItem::Kind::Run) continue;
    const GlyphRun& run = line.runs[item.index];
    for (std::uint32_t ci : run.clusters) {
      const Cluster& c = clusters_[ci];
      const float w = cluster_width(ci);
      if (c.x + w < x) continue;
      const float d = x - c.x, h = w * 0.5f;
      if (run.direction == Direction::RightToLeft) return d <= h ? Hit{c.text.end, true} : Hit{c.text.start, false};
      if (d <= h || c.is_line_break()) return {c.text.start, false};
      return {c.text.end, true};
    }
  }
  if (rtl) return {line.text.start, false};
  if (content_end != line.text.end) return {content_end, false};
  return {line.text.end, true};
}

Rect Layout::caret(std::uint32_t index, bool upstream, float width) const {
  if (lines_.empty()) return {0, 0, width, 0};
  index = std::min(index, text_len_);
  const auto rect = [&](const Line& l, float x) {
    return Rect{x, l.metrics.min_coord, static_cast<double>(x) + width, l.metrics.max_coord};
  };
  // A cluster's leading edge is on the side its own direction reads from.
  const auto leading = [&](std::uint32_t i) {
    const Cluster& c = clusters_[i];
    return rect(lines_[cluster_line(i)], c.rtl() ? c.x + cluster_width(i) : c.x);
  };
  const auto trailing = [&](std::uint32_t i) {
    const Cluster& c = clusters_[i];
    return rect(lines_[cluster_line(i)], c.rtl() ? c.x : c.x + cluster_width(i));
  };
  if (upstream && index > 0) {
    if (const auto before = cluster_at(index - 1)) {
      const Cluster& c = clusters_[*before];
      if (!c.is_line_break() && c.text.end == index) return trailing(*before);
    }
  }
  if (const auto at = cluster_at(index)) return leading(*at);
  // Past the last cluster: the final empty line, or the end of the last cluster.
  const Line& last = lines_.back();
  if (last.cluster_end == last.cluster_start || clusters_.empty()) {
    const bool rtl = last.direction == Direction::RightToLeft;
    return rect(last, rtl ? last.left() + last.metrics.advance : last.left());
  }
  return trailing(static_cast<std::uint32_t>(clusters_.size() - 1));
}

Cursor Layout::cursor(std::uint32_t index, bool upstream) const {
  index = std::min(index, text_len_);
  if (index < text_len_) {
    if (const auto at = cluster_at(index)) index = clusters_[*at].text.start;
  }
  if (index == 0) upstream = false;
  if (upstream && index > 0) {
    // Upstream leans on the text before; after a hard break there is none on this line.
    const auto before = cluster_at(index - 1);
    if (!before || clusters_[*before].is_line_break()) upstream = false;
  }
  return {index, upstream};
}

std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> Layout::clusters_beside(const Cursor& c) const {
  const Cursor n = cursor(c.index, c.upstream);
  std::optional<std::uint32_t> before, after;
  if (n.index > 0) before = cluster_at(n.index - 1);
  if (n.index < text_len_) after = cluster_at(n.index);
  return {before, after};
}

float Layout::visual_offset(std::uint32_t cluster) const {
  if (cluster >= clusters_.size() || lines_.empty()) return 0;
  return clusters_[cluster].x - lines_[std::min<std::size_t>(cluster_line(cluster), lines_.size() - 1)].left();
}

std::uint32_t Layout::cluster_line(std::uint32_t cluster) const {
  // Lines hold consecutive clusters: the first line ending past the cluster holds it.
  const auto it = std::upper_bound(lines_.begin(), lines_.end(), cluster,
                                   [](std::uint32_t c, const Line& l) { return c < l.cluster_end; });
  if (it == lines_.end()) return lines_.empty() ? 0 : static_cast<std::uint32_t>(lines_.size() - 1);
  return static_cast<std::uint32_t>(it - lines_.begin());
}

}  // namespace typeset
