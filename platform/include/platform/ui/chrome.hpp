#pragma once
// The native chrome of a window where the window server keeps one (the simulated server does,
// X11 does not): style mask, the standard buttons in their title-bar view, zoom and full screen,
// the shadow and the content view's tooltips. Frames are in window points, top-left origin.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::ui::chrome {

inline constexpr std::uint32_t STYLE_TITLED = 1u << 0;
inline constexpr std::uint32_t STYLE_FULL_SCREEN = 1u << 14;
inline constexpr std::uint32_t STYLE_FULL_SIZE_CONTENT = 1u << 15;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A standard window button: 0 close, 1 minimize, 2 zoom.
struct Button {
  Rect frame;  // in the title-bar view, which spans the window's width
  bool hidden = false;
  bool operator==(const Button&) const = default;
};

class Chrome {
 public:
  virtual ~Chrome() = default;
  virtual std::uint32_t style_mask() const = 0;
  virtual double frame_width() const = 0;
  virtual double frame_height() const = 0;
  // The content layout rectangle's height: the frame less the title bar over it.
  virtual double content_layout_height() const = 0;
  virtual std::optional<Button> button(std::uint8_t which) const = 0;
  virtual void set_button_origin(std::uint8_t which, double x, double y) = 0;
  // The view that holds the title-bar view, in window points.
  virtual Rect container() const = 0;
  virtual void set_container(const Rect& frame) = 0;
  // Runs after the window server lays the title bar out again (it puts the buttons back).
  std::function<void()> after_layout;

  virtual bool zoomed() const = 0;
  virtual void set_zoomed(bool zoomed) = 0;
  virtual void miniaturize() = 0;

  virtual bool has_shadow() const = 0;
  virtual void invalidate_shadow() = 0;

  // Tooltip rectangles of the content view: add answers the tag.
  virtual std::int64_t add_tool_tip(const Rect& rect, const std::string& text) = 0;
  virtual void remove_tool_tip(std::int64_t tag) = 0;
  virtual void remove_all_tool_tips() = 0;
};

}  // namespace platform::ui::chrome
