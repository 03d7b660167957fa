#pragma once
// The backgrounds of pill chips and the icons inside them.
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
}

namespace rivi_rodu::layout::pill_chips {

struct ChipIcon {
  std::uint64_t lead = 0;
  float x = 0;
  float y = 0;
  std::uint32_t size = 0;
  span::LeadStyle style;
  bool operator==(const ChipIcon&) const = default;
};

// The place of a chip's measured content.
struct BareIcon {
  std::size_t chip = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const BareIcon&) const = default;
};

// A chip's padding, content inset and icon side in pixels at a font size and scale.
struct ChipMetrics {
  float pad = 0;
  float inset = 0;
  std::uint32_t icon = 0;
};
ChipMetrics chip_metrics(float size, float scale);

// One box per line a chip without content covers, and the icon on its first line.
void pill_chips(const typeset::Layout& layout, std::span<const span::PillChip> chips, std::pair<float, float> offset,
                const span::Rgba& default_fill, float size, float scale, std::vector<decorations::PaintedDeco>& boxes,
                std::vector<ChipIcon>& icons);
// Where the content of chips that have it goes.
void bare_icons(const typeset::Layout& layout, std::span<const span::PillChip> chips, std::pair<float, float> offset,
                float scale, std::vector<BareIcon>& out);

}  // namespace rivi_rodu::layout::pill_chips
