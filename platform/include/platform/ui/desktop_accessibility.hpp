#pragma once
// The desktop's accessibility bus (AT-SPI 2) as a window's accessibility view: the elements a
// server answers are served to screen readers and automation tools outside the process. Used
// only when the session has a bus and an accessibility bus; otherwise the window keeps its
// in-process view.
#include <platform/accessibility_serving.hpp>

#include <functional>
#include <memory>
#include <string>

namespace platform::ui::desktop_accessibility {

// What the view asks of its window, on the loop's thread.
struct WindowSide {
  std::function<std::string()> title;
  // Bottom-left screen points, as the server's frames are.
  std::function<accessibility_serving::Frame()> frame;
  // The main screen's height in points: the bus counts from the top.
  std::function<double()> screen_height;
  double scale = 1;
};

// Whether a session bus and the accessibility bus answer; asked once per process, on the
// loop's thread. "NO_AT_BRIDGE=1" says no.
bool available();

// The name the desktop lists the application under; "app" until set.
void set_application_name(std::string name);

// A view served over the accessibility bus; none when it is not available.
std::shared_ptr<accessibility_serving::View> make_view(WindowSide window);

// The served views' questions are answered while the loop waits (see the loop's GLib pump);
// this answers what has arrived without waiting. For programs without the loop.
void answer_pending();

}  // namespace platform::ui::desktop_accessibility
