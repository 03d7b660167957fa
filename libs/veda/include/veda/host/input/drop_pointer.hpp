#pragma once
// The pointer during an external file drag, when no pointer events arrive: read from the
// window's content view outside the event stream.
#include <array>
#include <optional>

namespace veda::input::drop_pointer {

// What the window host reads of its content view: the pointer location in the view's own
// coordinates, the view's height, and whether the view counts y downward.
struct ViewPointer {
  std::array<double, 2> location{};
  double height = 0;
  bool flipped = false;
};

struct DropPointer {
  // The pointer in the content with a top-left origin, each coordinate divided by the
  // divisor; none when the window has no view.
  static std::optional<std::array<float, 2>> sample(const std::optional<ViewPointer>& view, float divisor) {
    if (!view) return std::nullopt;
    const double y = view->flipped ? view->location[1] : view->height - view->location[1];
    return std::array<float, 2>{static_cast<float>(view->location[0] / divisor), static_cast<float>(y / divisor)};
  }
};

}  // namespace veda::input::drop_pointer
