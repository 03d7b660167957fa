#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/pill_chips.hpp>
#include <rivi_rodu/layout/underline.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu {

namespace {

using layout::decorations::PaintedDeco;
using layout::decorations::Ring;
using layout::span::Rgba;

constexpr std::uint64_t DECO_PILL = layout::cursor::PILL_BOX;

bool deco_overlaps(typeset::Range r, std::uint32_t start, std::uint32_t end) {
  return r.start < end && start < r.end;
}

// The rightmost ink of a line less a hundredth, so an edge there counts as reaching it.
float deco_ink_end(const typeset::Line& line) {
  float end = 0;
  bool any = false;
  for (const typeset::GlyphRun& r : line.runs) {
    end = any ? std::max(end, r.x + r.advance) : r.x + r.advance;
    any = true;
  }
  return end - 0.01f;
}

Rgba deco_rgba(const zevo_zovi::Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

namespace layout::decorations {

std::vector<const span::Span*> layout_spans(std::span<const span::Span> spans) {
  std::vector<const span::Span*> out;
  for (const span::Span& s : spans) {
    if (s.layout_relevant()) out.push_back(&s);
  }
  return out;
}

void push_highlight_boxes(const typeset::Layout& layout, std::span<const std::pair<typeset::Rect, std::uint32_t>> boxes,
                          TextRange range, std::pair<float, float> offset, const span::Rgba& fill,
                          const std::optional<Ring>& ring, std::uint32_t last, float pad_x, float pad_y, float radius,
                          const std::optional<EmptyLineMetrics>& empty, std::vector<PaintedDeco>& out) {
  const auto [dx, dy] = offset;
  std::optional<std::size_t> prev;
  std::uint32_t prev_line = 0;
  for (const auto& [rect, li] : boxes) {
    if (!(rect.x1 > rect.x0) || li >= layout.lines().size()) continue;
    const typeset::Line& line = layout.lines()[li];
    float a = 0, d = 0;
    for (const typeset::GlyphRun& r : line.runs) {
      const bool covers = range.start < range.end ? deco_overlaps(r.text, range.start, range.end) : r.text.end == range.start;
      if (!covers) continue;
      a = std::max(a, r.ascent);
      d = std::max(d, std::fabs(r.descent));
    }
    float top = 0, bottom = 0;
    if (a > 0 || d > 0) {
      top = std::round(dy + line.metrics.baseline - a - pad_y);
      bottom = std::round(pad_y + dy + line.metrics.baseline + d);
    } else if (empty) {
      top = std::round(dy + empty->baseline - empty->ascent - pad_y);
      bottom = std::round(pad_y + dy + empty->baseline + empty->descent);
    } else {
      top = std::round(dy + static_cast<float>(rect.y0));
      bottom = std::round(dy + static_cast<float>(rect.y1));
    }
    const float x = dx + static_cast<float>(rect.x0) - pad_x;
    const float width = static_cast<float>(rect.x1 - rect.x0) + 2 * pad_x;
    const float height = std::max(bottom - top, 0.0f);
    if (prev && prev_line == li && std::fabs(out[*prev].x + out[*prev].width - x - 2 * pad_x) < 1) {
      PaintedDeco& p = out[*prev];
      p.width = x + width - p.x;
      if (height > p.height) {
        p.y = top;
        p.height = height;
      }
      continue;
    }
    out.push_back({ring, x, top, width, height, fill, radius, last});
    prev = out.size() - 1;
    prev_line = li;
  }
}

}  // namespace layout::decorations

void TextSystem::strike_decorations(const typeset::Layout& layout, std::span<const layout::span::Span> spans,
                                    std::span<const paragraphs::Piece::Strike> strikes, const Rgba& color,
                                    std::pair<float, float> offset, float scale, std::vector<PaintedDeco>& out) const {
  const auto [dx, dy] = offset;
  for (const paragraphs::Piece::Strike& s : strikes) {
    if (s.start >= s.end) continue;
    Rgba c = color;
    if (s.color) {
      c = *s.color;
    } else {
      for (const layout::span::Span& sp : spans) {
        if (sp.color && sp.range.start <= s.start && s.end <= sp.range.end) {
          c = *sp.color;
          break;
        }
      }
    }
    for (const auto& [box, li] : layout::cursor::range_boxes(layout, s.start, s.end, false)) {
      if (!(box.x1 > box.x0) || li >= layout.lines().size()) continue;
      const typeset::Line& line = layout.lines()[li];
      const typeset::GlyphRun* best = nullptr;
      double most = -std::numeric_limits<double>::infinity();
      for (const typeset::GlyphRun& r : line.runs) {
        if (!deco_overlaps(r.text, s.start, s.end)) continue;
        const double overlap = std::min<double>(box.x1, r.x + r.advance) - std::max<double>(box.x0, r.x);
        if (overlap > most) {
          most = overlap;
          best = &r;
        }
      }
      float lift = 0.25f * line.metrics.ascent;
      float thickness = std::max(std::round(scale), 1.0f);
      if (best != nullptr) {
        lift = best->strikeout_offset != 0 ? best->strikeout_offset : 0.32f * best->ascent;
        thickness = std::max(std::round(std::max(best->strikeout_size, scale)), 1.0f);
      }
      out.push_back({std::nullopt, dx + static_cast<float>(box.x0), std::round(dy + line.metrics.baseline - lift),
                     static_cast<float>(box.x1 - box.x0), thickness, c, 0, 0});
    }
  }
}

void TextSystem::decorations_with_rings(const typeset::Layout& layout, std::span<const layout::span::Span> spans,
                                        std::span<const layout::decorations::RingRequest> rings,
                                        std::pair<float, float> offset, float radius, float scale,
                                        std::vector<PaintedDeco>& out) const {
  if (std::none_of(spans.begin(), spans.end(), [](const auto& s) { return s.decoration || s.underline; })) return;
  const auto [dx, dy] = offset;
  const std::vector<const layout::span::Span*> listed = layout::decorations::layout_spans(spans);
  std::optional<std::size_t> last_box;
  for (const typeset::Line& line : layout.lines()) {
    const float ink_end = deco_ink_end(line);
    for (const typeset::GlyphRun& run : line.runs) {
      const std::uint32_t brush = layout.styles()[run.style].brush & 0x7FFFu;
      if (brush == 0 || brush > listed.size()) continue;
      const layout::span::Span& sp = *listed[brush - 1];
      if (sp.decoration) {
        std::optional<Ring> ring;
        for (const layout::decorations::RingRequest& q : rings) {
          if (q.width > 0 && q.start < sp.range.end && sp.range.start < q.end) ring = Ring{q.color, q.width * scale};
        }
        float top = 0, bottom = 0;
        if (sp.mono) {
          const float b = std::round(run.baseline + dy);
          top = b - std::round(run.ascent);
          bottom = b + std::round(run.descent);
        } else {
          const float xh = run.x_height > 0 ? run.x_height : 0.7f * run.font_size;
          top = std::round(run.baseline + dy - 1.35f * xh);
          bottom = std::round(run.baseline + dy + 0.55f * xh);
        }
        const float e = scale * sp.decoration_width;
        const float left = std::round(dx + run.x - e);
        const float width = std::round(e + dx + run.x + run.advance) - left;
        const std::int64_t end = std::min<std::int64_t>(run.text.end, sp.range.end) - 1;
        const auto last = static_cast<std::uint32_t>(std::max<std::int64_t>(end, 0));
        const float r = radius * scale;
        bool merged = false;
        if (last_box) {
          PaintedDeco& old = out[*last_box];
          const bool same_ring = old.ring.has_value() == ring.has_value() && (!ring || *old.ring == *ring);
          if (old.color == *sp.decoration && same_ring && std::fabs(old.radius - r) < 0.001f && top < old.y + old.height &&
              bottom > old.y && std::fabs(old.x + old.width - left - 2 * e) < 1.5f) {
            if (width > old.width) {
              old.y = top;
              old.height = bottom - top;
            }
            old.width = left + width - old.x;
            old.last = std::max(old.last, last);
            merged = true;
          }
        }
        if (!merged) {
          out.push_back({ring, left, top, width, bottom - top, *sp.decoration, r, last});
          last_box = out.size() - 1;
        }
      }
      if (sp.underline && (*sp.underline)[3] > 0) {
        float end = run.x + run.advance;
        if (end < ink_end) end = std::round(end);
        const float x = std::round(std::round(run.x) + dx);
        out.push_back({std::nullopt, x, std::round(run.baseline + dy + 2 * scale), std::round(dx + end) - x,
                       std::max(scale, 1.0f), *sp.underline, 0, 0});
      }
    }
  }
}

void TextSystem::highlight_decorations_flow(const paragraphs::TextFlow& flow,
                                            std::span<const layout::span::TextHighlight> highlights,
                                            std::size_t text_len, std::pair<float, float> offset, float scale,
                                            float band_top, float band_bottom, std::vector<PaintedDeco>& out) const {
  for (const layout::span::TextHighlight& h : highlights) {
    const auto start = static_cast<std::uint32_t>(std::min<std::size_t>(h.range.start, text_len));
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(h.range.end, text_len));
    if (start >= end || (h.fill[3] <= 0 && !h.ring)) continue;
    const float pad_x = h.pad_x * scale, pad_y = h.pad_y * scale, radius = h.radius * scale;
    std::optional<Ring> ring;
    if (h.ring) ring = Ring{h.ring->color, h.ring->width * scale};
    if (const SharedLayout* whole = flow.whole()) {
      if (!*whole) continue;
      const auto boxes = layout::cursor::range_boxes(**whole, start, end, true);
      layout::decorations::push_highlight_boxes(**whole, boxes, {start, end}, offset, h.fill, ring, end - 1, pad_x,
                                                pad_y, radius, std::nullopt, out);
      continue;
    }
    const paragraphs::ParagraphLayout* pl = flow.paragraphs();
    if (pl == nullptr) continue;
    const auto& ps = pl->paragraphs;
    auto it = std::lower_bound(ps.begin(), ps.end(), start,
                               [](const paragraphs::Paragraph& p, std::uint32_t s) { return p.end < s; });
    for (; it != ps.end() && it->start <= end; ++it) {
      const paragraphs::Paragraph& p = *it;
      if (p.top > band_bottom || p.top + p.height < band_top || !p.layout) continue;
      paragraphs::Piece piece;
      piece.pill_ranges = p.pills;
      piece.start = p.start;
      piece.end = p.end;
      piece.layout = p.layout.get();
      const auto clipped = piece.clip(start, end);
      const bool past_end = end > p.end;
      if (!clipped && !past_end) continue;
      const typeset::Layout& l = *p.layout;
      const auto cs = static_cast<std::uint32_t>(clipped ? clipped->first : piece.shaped(p.end));
      const auto ce = static_cast<std::uint32_t>(clipped ? clipped->second : cs);
      auto boxes = layout::cursor::range_boxes(l, cs, ce, true);
      if (past_end && !l.lines().empty()) {
        // The paragraph break shows as a tail at the end of the last line.
        const auto li = static_cast<std::uint32_t>(l.lines().size() - 1);
        const typeset::Line& line = l.lines()[li];
        float tail = pl->newline_width;
        if (!line.runs.empty()) tail = (line.runs.back().ascent + line.runs.back().descent) * 0.25f;
        const bool rtl = p.flow.is_rtl();
        const double top = std::min(line.top(), line.content_top());
        const double bottom = std::max(line.bottom(), line.content_bottom());
        const double left = line.left();
        const double right = left + line.metrics.advance;
        const typeset::Rect r = p.start == p.end ? (rtl ? typeset::Rect{right - tail, top, right, bottom}
                                                        : typeset::Rect{left, top, left + tail, bottom})
                                                 : (rtl ? typeset::Rect{left - tail, top, left, bottom}
                                                        : typeset::Rect{right, top, right + tail, bottom});
        boxes.push_back({r, li});
        std::stable_sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
          return a.second != b.second ? a.second < b.second : a.first.x0 < b.first.x0;
        });
      }
      const layout::decorations::EmptyLineMetrics metrics{pl->blank_baseline, pl->ascent, pl->descent};
      layout::decorations::push_highlight_boxes(l, boxes, {cs, ce}, {offset.first, offset.second + p.top}, h.fill, ring,
                                                ce > 0 ? ce - 1 : 0, pad_x, pad_y, radius, metrics, out);
    }
  }
}

namespace layout::pill_chips {

namespace {

// The chip of a pill box id.
std::size_t chip_of(std::uint64_t id) { return static_cast<std::size_t>((id & ~DECO_PILL) >> 1); }

struct ChipText {
  bool any = false;
  float left = 0;
  float right = 0;
  float ascent = 0;
  float descent = 0;
};

ChipText chip_text(const typeset::Line& line, TextRange range) {
  ChipText t;
  for (const typeset::GlyphRun& r : line.runs) {
    if (!deco_overlaps(r.text, range.start, range.end)) continue;
    t.left = t.any ? std::min(t.left, r.x) : r.x;
    t.right = t.any ? std::max(t.right, r.x + r.advance) : r.x + r.advance;
    t.ascent = std::max(t.ascent, r.ascent);
    t.descent = std::max(t.descent, std::fabs(r.descent));
    t.any = true;
  }
  return t;
}

const typeset::PlacedBox* chip_box(const typeset::Line& line, std::uint64_t id) {
  for (const typeset::PlacedBox& b : line.boxes) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

}  // namespace

ChipMetrics chip_metrics(float size, float scale) {
  // The size product is rounded before scaling, so icons stay on the scale's pixel grid.
  const float icon = std::max(std::round(scale * std::round(0.95f * size)), 1.0f);
  return {scale * std::max(0.36f * size, 3.0f), scale * std::max(0.12f * size, 1.5f), static_cast<std::uint32_t>(icon)};
}

void pill_chips(const typeset::Layout& layout, std::span<const span::PillChip> chips, std::pair<float, float> offset,
                const span::Rgba& default_fill, float size, float scale, std::vector<decorations::PaintedDeco>& boxes,
                std::vector<ChipIcon>& icons) {
  const auto [dx, dy] = offset;
  const ChipMetrics m = chip_metrics(size, scale);
  for (const typeset::Line& line : layout.lines()) {
    std::vector<std::size_t> on_line;
    for (const typeset::LineItem& item : line.items) {
      if (item.kind != typeset::LineItem::Kind::Box) continue;
      const typeset::PlacedBox& b = line.boxes[item.index];
      if ((b.id & DECO_PILL) != 0 && (b.id & 1) == 0 && chip_of(b.id) < chips.size()) on_line.push_back(chip_of(b.id));
    }
    for (std::size_t i = 0; i < chips.size(); ++i) {
      const TextRange r = chips[i].range;
      if (r.start < line.text.start && line.text.start < r.end &&
          std::find(on_line.begin(), on_line.end(), i) == on_line.end()) {
        on_line.push_back(i);
      }
    }
    float text_end = line.left();
    for (const typeset::GlyphRun& run : line.runs) text_end = std::max(text_end, run.x + run.advance);
    const float content_end = line.left() + line.metrics.advance;
    for (const std::size_t i : on_line) {
      const span::PillChip& chip = chips[i];
      if (chip.content) continue;
      const std::uint64_t id = DECO_PILL | (static_cast<std::uint64_t>(i) << 1);
      const typeset::PlacedBox* open = chip_box(line, id);
      const typeset::PlacedBox* close = chip_box(line, id | 1);
      const ChipText t = chip_text(line, chip.range);
      const bool close_at_end = close != nullptr && std::fabs(close->x - text_end) < 1;
      const float close_end = close != nullptr ? close->x + close->width : 0;
      float left = 0, right = 0;
      bool trailing = false;
      if (open != nullptr && t.any) {
        const float o = open->x, w = open->width;
        trailing = std::fabs(o - t.right) < 1;
        if (trailing) {
          left = t.left - m.pad;
          right = close_at_end ? close_end - m.inset : o + w - m.inset;
        } else {
          left = std::max(t.left - (w - m.inset), o + m.inset);
          right = close_at_end ? close_end - m.inset : close != nullptr ? t.right + m.pad : content_end;
        }
      } else if (open != nullptr) {
        left = open->x + m.inset;
        right = close != nullptr ? close_end - m.inset : content_end;
      } else {
        if (!t.any) continue;
        left = t.left;
        right = close_at_end ? close_end - m.inset : close != nullptr ? t.right + m.pad : content_end;
      }
      float a = t.ascent, d = t.descent;
      if (a == 0) {
        a = 0.95f * size * scale;
        d = 0.25f * size * scale;
      }
      const float baseline = line.metrics.baseline;
      const float top = std::round(baseline + dy - a - scale);
      const float bottom = std::round(baseline + dy + d + scale);
      const float x = std::round(left + dx);
      const float width = std::round(std::max(right - left, 0.0f));
      const float height = bottom - top;
      boxes.push_back({std::nullopt, x, top, width, height, chip.fill ? deco_rgba(*chip.fill) : default_fill,
                       std::min(5 * scale, height / 2), 0});
      if (chip.lead != 0 && open != nullptr) {
        const auto icon = static_cast<float>(m.icon);
        const float ix = std::round(trailing ? x + width - m.pad - icon : x + m.pad);
        icons.push_back({chip.lead, ix, std::round((top + bottom - icon) / 2), m.icon, chip.lead_style});
      }
    }
  }
}

void bare_icons(const typeset::Layout& layout, std::span<const span::PillChip> chips, std::pair<float, float> offset,
                float scale, std::vector<BareIcon>& out) {
  if (std::none_of(chips.begin(), chips.end(), [](const span::PillChip& c) { return bool(c.content); })) return;
  const auto [dx, dy] = offset;
  for (const typeset::Line& line : layout.lines()) {
    for (const typeset::PlacedBox& b : line.boxes) {
      if ((b.id & DECO_PILL) == 0 || (b.id & 1) != 0) continue;
      const std::size_t i = chip_of(b.id);
      if (i >= chips.size() || !chips[i].content) continue;
      const span::ChipContent& content = *chips[i].content;
      if (content.fixed_box) {
        out.push_back({i, std::round(b.x + dx), std::round(b.y + dy), b.width, b.height});
        continue;
      }
      const float z = std::max(std::round(scale * content.width), 1.0f);
      const ChipText t = chip_text(line, chips[i].range);
      float a = t.ascent, d = t.descent;
      if (a == 0) {
        a = 0.95f * z;
        d = 0.25f * z;
      }
      const float x = t.any && std::fabs(b.x - t.right) < 1 ? b.x + b.width - z : b.x;
      out.push_back({i, std::round(x + dx), std::round(line.metrics.baseline + dy + (d - a) / 2 - z / 2), z, z});
    }
  }
}

}  // namespace layout::pill_chips

namespace layout::underline {

std::pair<float, float> underline_edges(const typeset::Line& line, float origin, float from, float to) {
  const float right = to >= deco_ink_end(line) ? to : std::round(to);
  return {std::round(origin + std::round(from)), std::round(origin + right)};
}

}  // namespace layout::underline

}  // namespace rivi_rodu
