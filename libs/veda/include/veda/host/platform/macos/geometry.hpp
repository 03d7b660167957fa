#pragma once
// Conversions between AppKit's screen coordinates (global points, bottom-left origin of the
// primary screen, y up) and the framework's top-left ones, and the placement of windows and
// overlay panels on displays. Screens are read afresh by the caller on every call.
#include <platform/screens.hpp>
#include <platform/ui/loop.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace veda::window::spec {
struct PlaceRequest;
}

namespace veda::platform::macos::geometry {

using ::platform::screens::AppKitRect;
using ::platform::screens::Screen;

// A rectangle in top-left global points.
struct TopLeft {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TopLeft&) const = default;
};

struct OverlayLayout {
  std::array<float, 2> requested_size{};
  float margin = 0;
  float side_margin = 0;
  std::uint8_t align = 0;  // 0 start, 1 centre, 2 end
  std::uint8_t edge = 0;   // 0 top, 1 bottom
};

struct DisplayTarget {
  enum class Kind : std::uint8_t { Primary, Pointer, Monitor, Display };
  Kind kind = Kind::Primary;
  std::uint32_t id = 0;       // Monitor: its display id; Display: the identifier's value
  std::uint32_t id_kind = 0;  // Display only: 0 is a display id
};

struct Anchored {
  std::uint8_t align = 1;
  bool bottom = false;
  float margin_y = 0;
  float margin_x = 0;
};
struct Frame {
  float x = 0, y = 0, width = 0, height = 0;  // x, y from the screen's top-left corner
};
struct Fill {};
using Placement = std::variant<Anchored, Frame, Fill>;

struct OverlayOptions {
  DisplayTarget target;
  std::optional<Placement> placement;
};

// The primary screen's height (the first screen), 0 without screens.
double primary_height(const std::vector<Screen>& screens);
TopLeft to_top_left(const AppKitRect& rect, double primary_height);
AppKitRect to_appkit(const TopLeft& rect, double primary_height);

// Whether a global point lies on the screen: left and top edges in, right and bottom out.
bool on_screen(const Screen& screen, double x, double y);

// The rectangle an overlay takes; none without screens.
std::optional<AppKitRect> overlay_rect_on(const std::vector<Screen>& screens, std::array<double, 2> pointer,
                                          const OverlayLayout& layout, const OverlayOptions& options,
                                          std::optional<std::uint32_t> screen_id);

// The window's scale: its own while visible, else the screen it overlaps most.
double backing_scale(const ::platform::ui::Window& window, const std::vector<Screen>& screens);
// Sets the frame (top-left global) when it differs; answers whether it did.
bool set_window_frame(::platform::ui::Window& window, const TopLeft& rect, const std::vector<Screen>& screens);

// The frame size a window takes for that content size. Decorations of this window server lie
// outside the frame the loop reports, so content and frame are one size.
std::optional<std::array<float, 2>> outer_size(const ::platform::ui::Window& window, float width, float height);
// The top-left corner of the window's content in top-left global points; none without screens.
std::optional<std::array<float, 2>> content_origin(const ::platform::ui::Window& window,
                                                   const std::vector<Screen>& screens);

struct WindowGeometry {
  TopLeft frame;
  TopLeft visible_frame;  // of the window's screen
  double scale = 1;
};
// The window's frame and its screen's visible frame (the first screen when the window is on
// none); none without screens.
std::optional<WindowGeometry> window_geometry(const ::platform::ui::Window& window, const std::vector<Screen>& screens);

// The display identifier of a screen; 0 when it reports none.
std::uint32_t screen_id(const Screen& screen);

// Places an ordinary window of that size as a centred, top-docked overlay would sit on the
// requested display; answers whether the frame changed.
bool place_window(::platform::ui::Window& window, const window::spec::PlaceRequest& request, float width,
                  float height, const std::vector<Screen>& screens, std::array<double, 2> pointer);

}  // namespace veda::platform::macos::geometry
