#pragma once
#include <velloran/config/layout_mode.hpp>
#include <velloran/geometry.hpp>
#include <velloran/spacing.hpp>

namespace velloran::reconcile {

// What one display's reconcile step is given each cycle.
struct Settings {
  geometry::Rect frame;  // the display's visible frame
  std::int32_t tolerance = 2;
  spacing::Spacing spacing;
  config::LayoutMode layout = config::LayoutMode::Dwindle;

  bool operator==(const Settings&) const = default;

  // The usable frame grown by the inner gap: where the layout tree is laid out.
  geometry::Rect canvas() const;
  // The frame of a window alone on the display.
  geometry::Rect single() const;
};

}  // namespace velloran::reconcile
