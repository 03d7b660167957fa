#include <rivi_rodu/layout/line_break.hpp>
#include <rivi_rodu/layout/pretty.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace rivi_rodu::layout::line_break {

namespace {

constexpr std::uint64_t BREAK_PILL_BIT = 1ull << 62;
constexpr float BREAK_TOLERANCE = 0.5f;

bool break_any_block(std::span<const block::Block> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const block::Block& b) { return b.kind != 0; });
}

// A line's pill boxes in visual order, at positions from the start of its content.
struct PillBox {
  std::uint64_t id = 0;
  float pos = 0;
  float width = 0;
  float right() const { return pos + width; }
};

std::vector<PillBox> break_pills_of(const typeset::Line& line) {
  std::vector<PillBox> out;
  for (const typeset::LineItem& item : line.items) {
    if (item.kind != typeset::LineItem::Kind::Box) continue;
    const typeset::PlacedBox& b = line.boxes[item.index];
    if ((b.id & BREAK_PILL_BIT) == 0) continue;
    out.push_back({b.id, b.x - line.metrics.x_offset - line.metrics.offset, b.width});
  }
  return out;
}

}  // namespace

std::pair<float, float> indent(const block::Block* b, float size, float scale) {
  if (b == nullptr || b->kind == 0) return {0, 0};
  if (b->kind == 1 || b->kind == 2) {
    const float unit = std::max(std::round(size * 1.45f), 18.0f);
    const float x = std::round(scale * unit * static_cast<float>(std::min<int>(b->level, 3) + 1));
    return {x, x};
  }
  if (b->kind == 3) {
    const float x = std::round(scale * std::max(std::round(size * 1.1f), 14.0f));
    return {x, x};
  }
  const float inset = std::round(scale * std::max(std::round(size * 0.75f), 10.0f));
  return {inset, 2 * inset};
}

typeset::Alignment alignment(std::uint8_t code) {
  switch (code) {
    case 0: return typeset::Alignment::Start;
    case 1: return typeset::Alignment::End;
    case 2: return typeset::Alignment::Left;
    case 3: return typeset::Alignment::Center;
    case 4: return typeset::Alignment::Right;
    default: return typeset::Alignment::Justify;
  }
}

void break_lines_capped(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap,
                        std::span<const Cap> caps, std::vector<Cap>& out, float size, float scale, float max_width,
                        float y) {
  out.clear();
  const float base = wrap ? max_width : UNBOUNDED;
  typeset::BreakLines br = layout.break_lines(y);
  LineKey key{0, 0};
  for (;;) {
    const block::Block* b = key.first < blocks.size() ? &blocks[key.first] : nullptr;
    const auto [x, off] = indent(b, size, scale);
    float w = wrap ? std::min(std::max(max_width - x - off, 1.0f), max_width) : UNBOUNDED;
    out.push_back({key, w});
    for (auto it = caps.rbegin(); it != caps.rend(); ++it) {
      if (it->key == key) {
        w = it->width;
        break;
      }
    }
    br.set_line_x(x);
    br.set_line_max_advance(w);
    br.set_max_advance(std::max(w, base));
    const std::optional<typeset::BreakReason> reason = br.break_next();
    if (!reason) {
      out.pop_back();
      break;
    }
    if (*reason == typeset::BreakReason::Explicit) key = {key.first + 1, 0};
    else if (*reason == typeset::BreakReason::None) break;
    else ++key.second;
  }
  br.set_max_advance(base);
  br.finish();
}

bool collect_misplaced_pills(const typeset::Layout& layout, std::span<const Cap> widths, std::vector<Cap>& caps) {
  const std::vector<typeset::Line>& lines = layout.lines();
  bool added = false;
  std::vector<std::size_t> capped;  // paragraphs that got a cap in this scan
  for (std::size_t li = 0; li < lines.size() && li < widths.size(); ++li) {
    const LineKey key = widths[li].key;
    if (std::find(capped.begin(), capped.end(), key.first) != capped.end()) continue;
    const std::vector<PillBox> boxes = break_pills_of(lines[li]);
    std::optional<float> cap;
    for (std::size_t j = 0; j < boxes.size() && !cap; ++j) {
      const PillBox& open = boxes[j];
      if ((open.id & 1) != 0) continue;
      // Boxes come in visual order: in right-to-left text the closing box stands before its opening one.
      const auto close =
          std::find_if(boxes.begin(), boxes.end(), [&](const PillBox& b) { return b.id == (open.id | 1); });
      const bool found = close != boxes.end();
      if (found && std::max(open.right(), close->right()) <= widths[li].width + BREAK_TOLERANCE) continue;
      if (found || open.pos >= BREAK_TOLERANCE) {
        // Move the pill down, with the pills abutting it before it.
        std::size_t cur = j;
        while (cur >= 2 && (boxes[cur - 1].id & 1) != 0 &&
               std::fabs(boxes[cur - 1].right() - boxes[cur].pos) <= BREAK_TOLERANCE &&
               boxes[cur - 2].id == (boxes[cur - 1].id & ~1ull)) {
          cur -= 2;
        }
        const float p = boxes[cur].pos;
        if (p >= BREAK_TOLERANCE) cap = p + boxes[cur].width / 2;
      } else {
        // Perhaps only the closing box wrapped: keep it on this line.
        if (li + 1 < lines.size()) {
          for (const PillBox& b : break_pills_of(lines[li + 1])) {
            if (b.id == (open.id | 1) && b.pos < BREAK_TOLERANCE) {
              cap = lines[li].metrics.advance + b.pos + b.width + 1;
              break;
            }
          }
        }
      }
    }
    if (!cap) continue;
    const Cap c{key, *cap};
    if (std::find(caps.begin(), caps.end(), c) != caps.end()) continue;
    caps.push_back(c);
    capped.push_back(key.first);
    added = true;
  }
  return added;
}

void break_lines_with_blocks_at(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap,
                                std::vector<Cap> caps, float size, float scale, float max_width, float y) {
  std::size_t count = 0;
  for (const typeset::InlineBox& b : layout.inline_boxes()) count += (b.id & BREAK_PILL_BIT) != 0 ? 1 : 0;
  std::vector<Cap> widths;
  if (!wrap || count < 2) {
    break_lines_capped(layout, blocks, wrap, caps, widths, size, scale, max_width, y);
    return;
  }
  const std::size_t passes = count | 1;
  for (std::size_t i = 0; i < passes; ++i) {
    break_lines_capped(layout, blocks, wrap, caps, widths, size, scale, max_width, y);
    if (!collect_misplaced_pills(layout, widths, caps)) break;
  }
}

void break_new(typeset::Layout& layout, std::string_view text, std::span<const block::Block> blocks, bool use_blocks,
               std::uint32_t wrap, bool pretty, float size, float scale, float max_width) {
  if (use_blocks) {
    break_lines_with_blocks_at(layout, blocks, wrap != 0, {}, size, scale, max_width, 0);
    if (pretty && wrap != 0 && !break_any_block(blocks)) {
      std::vector<Cap> caps = pretty::caps(layout, text, size, scale, max_width);
      if (!caps.empty()) break_lines_with_blocks_at(layout, blocks, true, std::move(caps), size, scale, max_width, 0);
    }
    return;
  }
  layout.break_all_lines(wrap != 0 ? max_width : UNBOUNDED);
  if (wrap != 0 && pretty) {
    const std::vector<Cap> caps = pretty::caps(layout, text, size, scale, max_width);
    std::vector<Cap> widths;
    if (!caps.empty()) break_lines_capped(layout, {}, true, caps, widths, size, scale, max_width, 0);
  }
}

void rebreak_at_y(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap, std::uint8_t code,
                  float size, float scale, float max_width, double y) {
  if (break_any_block(blocks) || !layout.inline_boxes().empty()) {
    break_lines_with_blocks_at(layout, blocks, wrap, {}, size, scale, max_width, static_cast<float>(y));
  } else {
    layout.break_all_lines(wrap ? max_width : UNBOUNDED, static_cast<float>(y));
  }
  layout.align(wrap ? std::optional<float>(max_width) : std::nullopt, alignment(code));
}

}  // namespace rivi_rodu::layout::line_break
