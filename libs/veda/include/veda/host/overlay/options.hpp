#pragma once
// What an overlay is configured with: where it shows and how it is docked, its flags and input
// mode, and the release policy of its surface.
#include <veda/host/overlay/shared.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace veda::overlay::options {

using Input = OverlayInput;

// The display options of a configured overlay.
struct Options {
  DisplayTarget display{DisplayTarget::Primary{}};
  std::optional<Placement> placement;
  bool pointer_tracking = false;
  bool capture_hidden = false;
  bool takes_keyboard = false;
  bool prepare_early = false;  // panel and surface before the first show
  bool panel_flag = false;     // stored for the next panel, not read
  std::uint8_t level_offset = 0;
  Input input = Input::Legacy;
};

// Where the overlay docks, in points.
struct Layout {
  std::array<float, 2> requested_size{};
  std::array<float, 2> size{};  // resolved
  float margin = 0;
  float side_margin = 0;
  std::uint8_t align = 1;  // 0 start, 1 centre, 2 end
  std::uint8_t edge = 0;   // 0 top, 1 bottom
};

}  // namespace veda::overlay::options
