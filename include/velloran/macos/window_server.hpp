#pragma once
// The window server's view: which windows exist or show, where, in which stacking
// order and owned by whom, and the launch time that names an application incarnation.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <platform/apps.hpp>
#include <platform/window_server.hpp>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::macos::ax {

// One entry of the window list (layers 0 and 3 only).
struct WindowServerWindow {
  geometry::Rect frame;
  std::int64_t layer = 0;
  std::int32_t pid = 0;
  std::uint32_t window_id = 0;
  bool operator==(const WindowServerWindow&) const = default;
};

// An entry of any layer, for the hover test.
struct StackedWindow {
  geometry::Rect frame;
  std::int64_t layer = 0;
  std::int32_t pid = 0;
  std::uint32_t window_id = 0;
  bool operator==(const StackedWindow&) const = default;
};

// The identifying numbers of a well-formed entry.
struct EntryIds {
  std::int32_t pid = 0;
  std::uint32_t window_id = 0;
  std::int64_t layer = 0;
  bool operator==(const EntryIds&) const = default;
};

inline constexpr std::int64_t NORMAL_LAYER = 0;
inline constexpr std::int64_t FLOATING_LAYER = 3;
inline constexpr std::int64_t POP_UP_MENU_LAYER = 101;

std::optional<EntryIds> window_server_entry(const platform::cg::WindowInfo& entry);

std::optional<std::vector<WindowServerWindow>> window_server_windows(platform::cg::WindowServer& server,
                                                                     bool on_screen_only);
std::optional<std::unordered_map<std::uint32_t, geometry::Rect>> window_server_frame_map(
    platform::cg::WindowServer& server, bool on_screen_only);
// On-screen window numbers, front to back.
std::optional<std::vector<std::uint32_t>> onscreen_window_order(platform::cg::WindowServer& server);
// On-screen windows by owner pid: window number to layer.
std::optional<std::unordered_map<std::int32_t, std::unordered_map<std::uint32_t, std::int64_t>>> onscreen_windows(
    platform::cg::WindowServer& server);

// The windows whose frame, grown by 10 points on every side, holds the point.
std::vector<WindowServerWindow> windows_reaching_point(const std::vector<WindowServerWindow>& windows, std::int32_t x,
                                                       std::int32_t y);
// On-screen windows near the point whose owner still runs, front to back.
std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>> windows_at_point(platform::cg::WindowServer& server,
                                                                                 platform::apps::Registry& apps,
                                                                                 std::int32_t x, std::int32_t y);
// The normal-layer foreign window right under the pointer; none while a menu is open.
std::optional<std::uint32_t> hover_window_at(platform::cg::WindowServer& server, platform::apps::Registry& apps,
                                             std::int32_t x, std::int32_t y);
// The owners of the wanted normal-layer windows that still run.
std::unordered_map<std::uint32_t, model::AppInstanceId> window_owners(
    platform::cg::WindowServer& server, platform::apps::Registry& apps,
    const std::unordered_set<std::uint32_t>& wanted);

}  // namespace velloran::macos::ax

namespace velloran::macos {

// Milliseconds since 1970 of the application's launch, else of its process start; 0 when
// neither is known.
std::uint64_t launch_time(platform::cg::WindowServer& server, const platform::apps::RunningApplication& app,
                          std::int32_t pid);

}  // namespace velloran::macos

template <>
struct fmt::formatter<velloran::macos::ax::WindowServerWindow> : base::DebugFormatter {
  template <class Ctx>
  auto format(const velloran::macos::ax::WindowServerWindow& w, Ctx& ctx) const {
    return base::write_struct(ctx.out(), "WindowServerWindow", base::field("frame", w.frame),
                              base::field("layer", w.layer), base::field("pid", w.pid),
                              base::field("window_id", w.window_id));
  }
};
