#pragma once
// The real desktop of an X11 display behind the engine's window services: Accessibility,
// the window-server list, the application registry and the screens, read and written over
// the X protocol. Input services (pointer, hot keys, taps, layouts) come from elsewhere and
// are plugged in when the services are assembled.
#include <platform/apps.hpp>
#include <platform/ax.hpp>
#include <platform/input.hpp>
#include <platform/screens.hpp>
#include <platform/services.hpp>
#include <platform/window_server.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::x11 {

// Waits for replies since the process started, over every connection: the round trips the
// window services paid. A wait for a batch of pipelined replies counts once.
std::uint64_t blocking_waits();
// The most window configures (moves, sizes, restacks, or a manager asked for them) any
// connection sent ahead of one such wait since the last reset: writes sent together before
// their answers are read show as many.
std::uint64_t most_configures_per_wait();
void reset_configures_per_wait();
// The most hides a manager was asked for and had not yet been seen to do, at once, since the
// last reset: hides sent together before any is waited for show as many.
std::uint64_t most_hides_in_flight();
void reset_hides_in_flight();
// The most hides (and shows) any connection asked a manager for ahead of one blocking wait
// since the last reset, which clears both: requests sent together before their answers are
// read show as many.
std::uint64_t most_hides_per_wait();
std::uint64_t most_shows_per_wait();
void reset_hides_per_wait();

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Connects to the display (empty: $DISPLAY). Every thread that calls the services gets a
  // connection of its own, opened on its first call. The error names the display.
  static std::expected<std::unique_ptr<Desktop>, std::string> open(const std::string& display = {});

  virtual ax::Accessibility& accessibility() = 0;
  virtual cg::WindowServer& window_list() = 0;
  virtual apps::Registry& registry() = 0;
  virtual screens::Screens& displays() = 0;

  // Called once, on the thread that noticed, when the server goes away; every call after
  // that fails at once as if the applications did not answer.
  virtual void on_connection_lost(std::function<void()> callback) = 0;
  virtual bool connection_lost() const = 0;

  // The name the running window manager gives itself (_NET_WM_NAME of its
  // _NET_SUPPORTING_WM_CHECK window); none without a live manager or a name.
  virtual std::optional<std::string> window_manager_name() = 0;
  // Asks the running window manager to quit (SIGTERM to the process the server says owns its
  // check window), only while that window still claims `name` and names itself, and only
  // when that process runs as `executable` (its program's file name or its command name,
  // ignoring ASCII case, alone or before a "-"): any client can write the claim onto a window
  // of another. True when the request went out. A manager on another host, or one the server
  // cannot tell the process of, is left.
  virtual bool terminate_window_manager(std::string_view name, std::string_view executable) = 0;

  // The window services of this desktop with the given input services.
  Services services(cg::InputState& input) { return Services{accessibility(), window_list(), registry(), displays(), input}; }
};

}  // namespace platform::x11
