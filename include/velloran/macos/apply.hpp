#pragma once
// Moving, resizing, raising and focusing other applications' windows through
// Accessibility, each write checked by reading the frame back.
#include <velloran/geometry.hpp>
#include <velloran/macos/window_cache.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/reconcile/settings.hpp>

#include <platform/services.hpp>

#include <base/debug_format.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velloran::macos::apply {

enum class ApplyOutcome : std::uint8_t { Applied = 0, Constrained = 1, Gone = 2, Unavailable = 3, Deferred = 4 };

std::string_view debug_name(ApplyOutcome outcome);

struct ApplyResult {
  model::PhysicalWindowId window;
  geometry::Rect target;
  std::optional<geometry::Rect> actual;  // read back after the attempt
  ApplyOutcome outcome = ApplyOutcome::Unavailable;
  bool operator==(const ApplyResult&) const = default;
};

enum class WindowAccessError : std::uint8_t { Gone = 0, Unavailable = 1 };

// What window rules match on, read without a fresh observation.
struct RuleProbe {
  std::string bundle_id;
  observation::SharedText title;
  bool title_read = false;  // the title attribute could be read at all
};

// True once the caller's command has been cancelled.
using CancelTest = std::function<bool()>;
// An acquire read of the flag.
inline CancelTest cancel_flag(const std::atomic<bool>& flag) {
  return [&flag] { return flag.load(std::memory_order_acquire); };
}

// Switches an application's enhanced user interface off while its windows are written:
// with it on, every write animates and answers late.
class WindowAnimationGuard {
 public:
  WindowAnimationGuard(platform::ax::Accessibility& ax, const platform::ax::Element& application);
  // The same, reading the attribute only once per pass for the application.
  WindowAnimationGuard(platform::ax::Accessibility& ax, const platform::ax::Element& application,
                       const model::AppInstanceId& app);
  ~WindowAnimationGuard();
  WindowAnimationGuard(const WindowAnimationGuard&) = delete;
  WindowAnimationGuard& operator=(const WindowAnimationGuard&) = delete;
  bool restores() const { return restore_; }

 private:
  platform::ax::Accessibility& ax_;
  const platform::ax::Element& application_;  // borrowed
  bool restore_ = false;
};

// Targets grouped by application in order of first appearance, indices ascending.
std::vector<std::pair<model::AppInstanceId, std::vector<std::size_t>>> group_placements_by_app(
    std::span<const std::pair<model::PhysicalWindowId, geometry::Rect>> targets);

// One result per placement with a window, in placement order; shorter after a cancellation.
// `dragged`: the window the user is dragging, never written.
std::vector<ApplyResult> apply_managed(platform::Services& services, std::span<const reconcile::Placement> placements,
                                       const reconcile::Settings& settings,
                                       const std::optional<model::PhysicalWindowId>& dragged,
                                       const CancelTest& cancelled);

// One window's write with readback, on its element.
ApplyResult apply_element(platform::ax::Accessibility& ax, const model::PhysicalWindowId& window,
                          const platform::ax::Element& element, const geometry::Rect& target,
                          const reconcile::Settings& settings);

// Moves the window to the frame's origin, keeping its size.
ApplyOutcome set_position_only(platform::Services& services, const model::PhysicalWindowId& window,
                               const geometry::Rect& frame);
// Moves the window to the frame's origin and gives it the frame's size.
ApplyOutcome set_restore_frame(platform::Services& services, const model::PhysicalWindowId& window,
                               const geometry::Rect& frame);
// Moves the window to its parked origin. A window that lands far above the target is
// parked only when it shows on none of `screens`; one pushed back on screen is Constrained.
ApplyOutcome set_parked_position(platform::Services& services, const model::PhysicalWindowId& window,
                                 const geometry::Rect& frame, std::span<const geometry::Rect> screens);

// The same for many windows: their moves go out together before any answer is read. One
// outcome per target, in order, each what the single call gives that window.
std::vector<ApplyOutcome> set_restore_frames(platform::Services& services,
                                             std::span<const std::pair<model::PhysicalWindowId, geometry::Rect>> targets);
std::vector<ApplyOutcome> set_parked_positions(
    platform::Services& services, std::span<const std::pair<model::PhysicalWindowId, geometry::Rect>> targets,
    std::span<const geometry::Rect> screens);

std::expected<geometry::Rect, WindowAccessError> frame(platform::Services& services,
                                                       const model::PhysicalWindowId& window);
bool raise_window_with_focus(platform::Services& services, const model::PhysicalWindowId& window, bool focus);
// One attempt; callers that need focus to stick repeat it.
bool focus_window_once(platform::Services& services, const model::PhysicalWindowId& window);
// Asks only a cached element; false without one.
bool cached_window_is_minimized(platform::ax::Accessibility& ax, const model::PhysicalWindowId& window);
std::optional<RuleProbe> window_rule_probe(platform::Services& services, const model::PhysicalWindowId& window);

// How far a single-window write may land from its target and still count as placed.
inline constexpr std::int32_t POSITION_SLACK = 64;

}  // namespace velloran::macos::apply

template <>
struct fmt::formatter<velloran::macos::apply::ApplyOutcome> : base::DebugFormatter {
  template <class Ctx>
  auto format(velloran::macos::apply::ApplyOutcome o, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", velloran::macos::apply::debug_name(o));
  }
};

template <>
struct fmt::formatter<velloran::macos::apply::ApplyResult> : base::DebugFormatter {
  template <class Ctx>
  auto format(const velloran::macos::apply::ApplyResult& r, Ctx& ctx) const {
    return base::write_struct(ctx.out(), "ApplyResult", base::field("window", r.window),
                              base::field("target", r.target), base::field("actual", r.actual),
                              base::field("outcome", r.outcome));
  }
};
