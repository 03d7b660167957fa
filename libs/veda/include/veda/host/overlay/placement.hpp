#pragma once
// Where an overlay goes before it has a panel: the monitor a display target names (with its
// fall-backs), the physical position docked on it, and the scale of the screen a rectangle
// overlaps most.
#include <veda/host/overlay/shared.hpp>
#include <veda/host/platform/macos/geometry.hpp>

#include <platform/ui/loop.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace veda::overlay::placement {

// A size with the docking rule.
struct Spec {
  std::array<float, 2> size{};
  float margin = 0;
  float side_margin = 0;
  std::uint8_t align = 1;  // 0 start, 1 centre, 2 end
  std::uint8_t edge = 0;   // 0 top, 1 bottom
};

// A scale a monitor can be placed by: positive, finite and normal.
bool usable_scale(double scale);
// The monitor for the target among `monitors` (primary first): the named one, else the
// primary, else the first. Monitors with an unusable scale are skipped, each reported once.
std::optional<::platform::ui::Monitor> monitor(const DisplayTarget& target,
                                               const std::vector<::platform::ui::Monitor>& monitors,
                                               const std::optional<::platform::ui::Monitor>& primary);
// The outer position in physical pixels, top-left global; none without a monitor.
std::optional<std::array<std::int32_t, 2>> position(const Spec& spec, const std::optional<Placement>& placement,
                                                    const ::platform::ui::Monitor& monitor, double primary_height);

// The scale of the screen the rectangle overlaps most (a later equal overlap wins); none
// when it overlaps none.
std::optional<double> scale_under(const ::platform::screens::AppKitRect& rect,
                                  const std::vector<::platform::screens::Screen>& screens);

// The overlay's target as the native rectangle reads it.
platform::macos::geometry::DisplayTarget native_target(const DisplayTarget& target);

}  // namespace veda::overlay::placement
