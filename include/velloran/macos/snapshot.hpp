#pragma once
// One live observation of the window system, and the application-level questions
// the engine asks around it.
#include <velloran/geometry.hpp>
#include <velloran/macos/snapshot_error.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/settings.hpp>

#include <platform/services.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velloran::macos {

// On-screen windows of one process: window number to layer.
using OnscreenWindows = std::unordered_map<std::uint32_t, std::int64_t>;
// Windows the engine manages (a slot or a park record): observed whatever their size.
using HeldWindows = std::unordered_set<model::PhysicalWindowId>;

// How recently the user gave input.
struct RecentInput {
  double key_seconds = 0;
  double click_seconds = 0;
  double modifiers_seconds = 0;
  bool command_held = false;
  bool operator==(const RecentInput&) const = default;
};

struct MousePosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const MousePosition&) const = default;
};

// Windows whose centre lies in `rect` are observed. The settings carry `rect` with
// tolerance 2 and no gaps.
std::expected<std::pair<observation::NativeObservation, reconcile::Settings>, SnapshotError> snapshot_in_output(
    platform::Services& services, const geometry::Rect& rect, const HeldWindows* held = nullptr);

// Observed or Unavailable; none when the application is skipped.
std::optional<observation::AppObservation> observe_application(platform::Services& services,
                                                               const platform::apps::RunningApplication& app,
                                                               std::int32_t pid, const OnscreenWindows& onscreen,
                                                               const geometry::Rect& rect, bool screen_locked,
                                                               const HeldWindows* held = nullptr);

// None when the window is skipped; an error text makes its application unavailable.
std::expected<std::optional<observation::ObservedWindow>, std::string> observe_window(
    platform::ax::Accessibility& ax, const model::PhysicalWindowId& id, bool accessory,
    const platform::ax::Element& element, const OnscreenWindows& onscreen, const geometry::Rect& rect,
    const HeldWindows* held = nullptr);

// The running application of exactly this incarnation.
std::optional<platform::apps::RunningApplication> running_application(platform::Services& services,
                                                                      const model::AppInstanceId& app);
// False also drops every cached element of the incarnation.
bool is_process_incarnation_running(platform::Services& services, const model::AppInstanceId& app);
std::optional<model::AppInstanceId> frontmost_application(platform::Services& services);
std::optional<model::PhysicalWindowId> focused_window(platform::Services& services);
bool is_lock_screen(const platform::apps::RunningApplication& app);
bool is_own_application(const platform::apps::RunningApplication& app);
// The application is running, shown, and lists no window at all.
bool confirms_no_windows(platform::Services& services, const model::AppInstanceId& app);
std::optional<MousePosition> mouse_position(platform::cg::InputState& input);
bool accessibility_trusted(platform::ax::Accessibility& ax);

inline constexpr const char* LOGIN_WINDOW_BUNDLE_ID = "com.apple.loginwindow";
inline constexpr const char* OWN_BUNDLE_ID = "halvorn.velloran";

}  // namespace velloran::macos

template <>
struct fmt::formatter<velloran::macos::RecentInput> : base::DebugFormatter {
  template <class Ctx>
  auto format(const velloran::macos::RecentInput& r, Ctx& ctx) const {
    return base::write_struct(ctx.out(), "RecentInput", base::field("key_seconds", r.key_seconds),
                              base::field("click_seconds", r.click_seconds),
                              base::field("modifiers_seconds", r.modifiers_seconds),
                              base::field("command_held", r.command_held));
  }
};
