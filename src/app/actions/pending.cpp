// The moving module's operations as the actions call them.
#include <velloran/app/runtime/runtime.hpp>

namespace velloran::app::runtime {

std::expected<CycleStatus, std::string> WorkspaceRuntime::actions_move_focused(WorkspaceId target,
                                                                               const DisplayOutputs& outputs,
                                                                               const CancelFlag& cancel) {
  return move_focused(target, outputs, cancel);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::actions_move_focused_follow(WorkspaceId target,
                                                                                      const DisplayOutputs& outputs,
                                                                                      const CancelFlag& cancel) {
  return move_focused_follow(target, outputs, cancel);
}

std::expected<commands::WindowMove, std::string> WorkspaceRuntime::actions_move_window_outcome(
    const PhysicalWindowId& window, WorkspaceId target, bool hand_off_focus, const DisplayOutputs& outputs,
    const CancelFlag& cancel, std::uint8_t pointer) {
  return move_window_outcome(window, target, hand_off_focus, outputs, cancel, pointer);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::actions_move_window_explicit(const PhysicalWindowId& window,
                                                                                       WorkspaceId target,
                                                                                       const DisplayOutputs& outputs,
                                                                                       const CancelFlag& cancel) {
  return move_window_explicit(window, target, outputs, cancel);
}

std::vector<PhysicalWindowId> WorkspaceRuntime::actions_windows_for_bundle(const std::string& wanted) const {
  return windows_for_bundle(wanted);
}

void WorkspaceRuntime::actions_handoff_focus_after_park(WorkspaceId source, const PhysicalWindowId& window,
                                                        std::optional<AppInstanceId> frontmost,
                                                        const DisplayOutputs& outputs, std::uint8_t pointer) {
  handoff_focus_after_park(source, window, frontmost, outputs, pointer);
}

}  // namespace velloran::app::runtime
