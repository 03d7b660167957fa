// Selection and mark rectangles.
#include <veda/runtime/selection/rects.hpp>
#include <veda/runtime/selection/text_marks.hpp>

#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::selection {
namespace {

using render::instance::Instance;
constexpr std::size_t MERGE_WINDOW = 256;

float hr_px(double v) { return static_cast<float>(std::round(v)); }  // halves away from zero

Instance hr_instance(const selectable::HighlightFrame& f, float x0, float y0, float x1, float y1, float radius) {
  Instance i;
  i.rect = {x0, y0, x1 - x0, y1 - y0};
  i.radii = {radius, radius, radius, radius};
  i.fill = f.fill;
  i.params = {0, 0, 0, 1};
  i.clip = f.clip;
  i.fade = render::instance::pack_fade(f.fade, f.clip, f.clip);
  return i;
}

// The range's boxes placed in device pixels: x0, y0, x1, y1.
std::vector<std::array<float, 4>> hr_boxes(const rivi_rodu::paragraphs::TextFlow& flow, std::uint64_t start,
                                          std::uint64_t end, const selectable::HighlightFrame& f) {
  std::vector<std::array<float, 4>> out;
  for (const auto& [b, baseline] : flow.range_boxes(start, end, false)) {
    (void)baseline;
    out.push_back({hr_px(b.x0 * f.zoom + f.origin[0]), hr_px(b.y0 * f.zoom + f.origin[1]),
                   hr_px(b.x1 * f.zoom + f.origin[0]), hr_px(b.y1 * f.zoom + f.origin[1])});
  }
  return out;
}

bool hr_kind0(const Instance& i) { return i.params[1] == 0; }

}  // namespace

namespace selectable {

void push_field_selection(std::vector<Instance>& instances, const rivi_rodu::paragraphs::TextFlow& flow,
                          std::uint64_t start, std::uint64_t end, const HighlightFrame& frame) {
  const float radius = 2 * frame.scale * frame.zoom;
  for (const auto& b : hr_boxes(flow, start, end, frame))
    instances.push_back(hr_instance(frame, b[0], b[1], b[2], b[3], radius));
}

void push_selection(std::vector<Instance>& instances, const rivi_rodu::paragraphs::TextFlow& flow,
                    std::uint64_t start, std::uint64_t end, const HighlightFrame& frame) {
  const float radius = 2 * frame.scale * frame.zoom;
  const float reach = 40 * frame.scale * frame.zoom;
  const std::array<float, 4> radii{radius, radius, radius, radius};
  for (auto r : hr_boxes(flow, start, end, frame)) {
    const float rh = r[3] - r[1];
    const std::size_t lowest = instances.size() > MERGE_WINDOW ? instances.size() - MERGE_WINDOW : 0;
    // Another opaque colour painted after k covers it.
    const auto covered_after = [&](std::size_t k) {
      for (std::size_t j = k + 1; j < instances.size(); ++j) {
        const Instance& q = instances[j];
        if (hr_kind0(q) && q.fill != frame.fill && q.fill[3] > 0) return true;
      }
      return false;
    };
    bool done = false;
    for (std::size_t k = instances.size(); k-- > lowest;) {
      Instance& p = instances[k];
      if (!hr_kind0(p) || p.fill != frame.fill || p.clip != frame.clip || p.radii != radii) continue;
      const float pr = p.rect[0] + p.rect[2], pb = p.rect[1] + p.rect[3];
      const float gap = r[0] - pr;
      const float overlap = std::min(pb, r[3]) - std::max(p.rect[1], r[1]);
      if (!(gap >= -1.0f && gap <= reach && overlap > 0.6f * std::min(p.rect[3], rh))) continue;
      if (covered_after(k)) {
        const float top = std::min(p.rect[1], r[1]), bottom = std::max(pb, r[3]);
        const float left = std::min(r[0], pr);
        instances.push_back(hr_instance(frame, left, top, r[2], bottom, radius));
      } else {
        const float top = std::min(p.rect[1], r[1]), bottom = std::max(pb, r[3]);
        const float right = std::max(pr, r[2]);
        p.rect = {p.rect[0], top, right - p.rect[0], bottom - top};
      }
      done = true;
      break;
    }
    if (done) continue;
    // A box that starts inside an inline chip of another colour covers the chip from its left.
    for (std::size_t k = instances.size(); k-- > lowest;) {
      const Instance& q = instances[k];
      if (!hr_kind0(q) || q.fill == frame.fill || !(q.fill[3] > 0)) continue;
      const float qr = q.rect[0] + q.rect[2], qb = q.rect[1] + q.rect[3];
      const float overlap = std::min(qb, r[3]) - std::max(q.rect[1], r[1]);
      if (r[0] - reach <= q.rect[0] && q.rect[0] < r[0] && qr > r[0] && q.rect[3] <= 1.8f * rh && overlap > 0.6f * rh) {
        r = {q.rect[0], std::min(q.rect[1], r[1]), r[2], std::max(qb, r[3])};
        break;
      }
    }
    instances.push_back(hr_instance(frame, r[0], r[1], r[2], r[3], radius));
  }
}

}  // namespace selectable

namespace text_marks {

void push_mark(std::vector<Instance>& instances, const rivi_rodu::paragraphs::TextFlow& flow, std::string_view text,
               std::uint64_t start, std::uint64_t end, std::optional<std::pair<std::uint64_t, std::uint64_t>> elision,
               const selectable::HighlightFrame& frame) {
  const auto boundary = [&](std::uint64_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  };
  if (end > text.size() || start > end || !boundary(start) || !boundary(end)) return;
  std::uint64_t at = start;
  while (at < end) {
    const std::size_t lf = text.find('\n', at);
    const std::uint64_t line_end = lf == std::string_view::npos || lf >= end ? end : lf;
    std::uint64_t s = at, e = line_end;
    while (e > s && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
    at = line_end + 1;
    if (s >= e) continue;
    if (elision) {
      const auto [cut, resume] = *elision;
      s = s <= cut ? s : s < resume ? cut : s + cut - resume + 3;
      if (e > cut) e = e < resume ? cut + 3 : e + cut - resume + 3;
    }
    for (const auto& b : hr_boxes(flow, s, e, frame)) instances.push_back(hr_instance(frame, b[0], b[1], b[2], b[3], 0));
  }
}

}  // namespace text_marks
}  // namespace veda::runtime::selection
