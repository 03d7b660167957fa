// The runtime's view of macOS Space transitions and the rule disposition of a window.
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/app/space_transition.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>

#include <chrono>

namespace velloran::app::runtime {

namespace st = space_transition;

std::optional<base::Instant> WorkspaceRuntime::space_transition_settled_at() const {
  return st::settle_instant(st::last_space_change(clock), st::last_space_swipe(clock));
}

std::optional<base::Instant> WorkspaceRuntime::space_transition_until() const {
  auto settled = space_transition_settled_at();
  if (settled && clock.now() < *settled) return settled;
  return std::nullopt;
}

bool WorkspaceRuntime::returned_by_space_slide(const PhysicalWindowId& window) {
  auto settled = space_transition_settled_at();
  if (!settled) return false;
  if (!(clock.now() < st::saturating_add(*settled, st::SLIDE_RETURN))) return false;
  // The focused window moved because the user is working with it, not because of a slide.
  return macos::focused_window(services) != window;
}

CycleStatus WorkspaceRuntime::defer_for_space_transition(base::Instant until, const DisplayOutputs& outputs) const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until.saturating_since(clock.now()));
  log::info("space transition: holding layout for {}ms", left.count());
  CycleStatus summary = status(0, outputs);
  summary.retry_at = until;
  return summary;
}

bool WorkspaceRuntime::retry_follow_after_space_change() {
  auto* expecting = std::get_if<focus::Expecting>(&focus.state);
  if (!expecting || !expecting->failed_at) return false;
  auto failed_at = *expecting->failed_at;
  if (clock.now().saturating_since(failed_at) >= st::FOLLOW_RETRY_LIMIT) {
    expecting->failed_at.reset();
    return false;
  }
  auto changed = st::last_space_change(clock);
  if (!changed) return false;
  if (!(failed_at < st::saturating_add(*changed, st::CHANGE_SETTLE))) return false;
  log::info("focus follow: retrying after a macOS Space change interrupted it");
  focus.state = focus::Idle{};
  return true;
}

std::optional<st::WindowDisposition> WorkspaceRuntime::disposition_with_title(
    const PhysicalWindowId& window, const Rect& frame, const observation::SharedText& title) const {
  auto bundle = memory.app_bundles.find(window.app);
  if (bundle == memory.app_bundles.end() || bundle->second.empty()) return std::nullopt;
  observation::ObservedWindow observed;
  observed.window = window;
  observed.frame = frame;
  observed.title = title;
  return st::disposition_for(config, bundle->second, observed);
}

}  // namespace velloran::app::runtime
