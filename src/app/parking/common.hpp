#pragma once
// Small reads shared by the parking sources.
#include <velloran/geometry.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/model.hpp>

#include <platform/services.hpp>

#include <velloran/log.hpp>

#include <algorithm>
#include <string>
#include <optional>
#include <vector>

namespace velloran::app::parking::detail {

// The window's entry in a window-server list, matched by window number and pid.
inline std::optional<geometry::Rect> listed_frame(const std::vector<macos::ax::WindowServerWindow>& list,
                                                  const model::PhysicalWindowId& window) {
  for (const auto& entry : list) {
    if (entry.window_id == window.window_id && entry.pid == window.app.pid) return entry.frame;
  }
  return std::nullopt;
}

// The window's bounds in the full window-server list, read now.
inline std::optional<geometry::Rect> server_bounds(platform::Services& services, const model::PhysicalWindowId& window) {
  auto list = macos::ax::window_server_windows(services.window_server, false);
  if (!list) return std::nullopt;
  return listed_frame(*list, window);
}

inline bool centre_on_any(const geometry::Rect& frame, std::span<const geometry::Rect> displays) {
  return std::ranges::any_of(displays, [&](const geometry::Rect& d) { return d.contains_center(frame); });
}

}  // namespace velloran::app::parking::detail

namespace velloran::app::parking {

// A batch's per-window log lines, written together in one write instead of one each.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  ~LogLines() { flush(); }

  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) {
    lines_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  void flush() {
    log::lines(lines_);
    lines_.clear();
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace velloran::app::parking
