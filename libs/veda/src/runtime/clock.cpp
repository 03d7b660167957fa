// Between frames: timer wakes, the resting-wake rule, idle polls and the question of what
// still keeps a window stepping.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/runtime/motion/live_latch.hpp>

#include <rivi_rodu/text_system.hpp>
#include <veda/el/tx.hpp>

#include <algorithm>
#include <iterator>

namespace veda::runtime {
namespace {

// What a poll asks for that the runtime is not already in, before its requests are latched.
bool asks_new_setting(const RuntimeCore& core, const el::Tx& tx) {
  if (tx.font_smoothing != 255 && tx.font_smoothing != core.font_smoothing) return true;
  if (tx.font_family && core.text && *tx.font_family != core.text->families.first) return true;
  return tx.drop_focus && core.keyboard.focus.focus.focused;
}

}  // namespace

void RuntimeCore::resting_wake_frame(bool resting) {
  const double now = now_clock();
  if (resting) {
    frame.resting_wake = {motion::timer_wake::RestingWake::State::Armed, now};
    return;
  }
  frame.schedule_wakes_from(frame.wake_delays, now);
}

void RuntimeCore::cancel_timer_frame() {
  if (frame.resting_wake.state != motion::timer_wake::RestingWake::State::Armed) return;
  const double rested = frame.resting_wake.time;
  frame.resting_wake = {};
  frame.schedule_wakes_from(frame.wake_delays, rested);
}

bool RuntimeCore::poll_alone(driver::AppDriver& driver) {
  frame.resting_wake = {};
  clock = now_clock();
  frame.schedule_wakes_from(frame.wake_delays, clock);
  frame.drop_wakes_until(clock);

  driver::PlaygroundDriver* playground = driver.playground();
  const bool stage_polls = playground != nullptr && playground->polls();
  if (!driver.has_poll() && !stage_polls) return false;

  const std::size_t queued = frame.actions.size();
  el::Tx tx;
  tx.now = clock;
  tx.focused = keyboard.focus.focus.focused ? keyboard.focus.focus.path : std::nullopt;
  bool changed_any = driver.has_poll() && driver.poll(tx, clock);
  if (stage_polls) {
    el::Tx stage;
    stage.now = clock;
    changed_any |= poll_playground(driver, stage, clock);
    input::action::merge(tx, stage);
  }
  if (changed_any) {
    frame.commit_pending = true;
    changed = true;
  }
  const bool new_setting = asks_new_setting(*this, tx);

  // The latches that follow a poll: settings take effect, focus requests are stored.
  if (tx.font_smoothing != 255) {
    if (tx.font_smoothing != font_smoothing) {
      font_smoothing = tx.font_smoothing;
      if (text) text->set_font_smoothing(font_smoothing);
      changed = true;
    }
    tx.font_smoothing = 255;
  }
  if (tx.font_family) {
    if (text && *tx.font_family != text->families.first) text->apply_families(*tx.font_family, text->families.second);
    tx.font_family.reset();
  }
  if (tx.drop_focus) {
    if (keyboard.focus.focus.focused) {
      keyboard.focus.focus.focused = false;
      changed = true;
    }
    tx.drop_focus = false;
  }
  if (tx.focus_request) changed = true;  // stored with the pending transaction below

  const bool due = changed_any || motion::timer_wake::tx_has_effects(tx) || new_setting || frame.actions.size() > queued;
  input::action::merge(frame.pending, tx);
  return due;
}

bool RuntimeCore::poll_hidden(driver::AppDriver& driver) {
  const double now = now_clock();
  const bool armed = frame.resting_wake.state == motion::timer_wake::RestingWake::State::Armed;
  if (armed && (frame.wakes.empty() || frame.wakes.front() > now)) {
    const double rested = frame.resting_wake.time;
    frame.resting_wake = {};
    frame.schedule_wakes_from(frame.wake_delays, rested);
    return changed || frame.has_effects();
  }
  const bool due = poll_alone(driver);
  frame.schedule_wakes_from(frame.pending.wakes, clock);
  return due;
}

std::optional<std::string_view> RuntimeCore::waiting_work() const {
  if (pointer.file_drag.release) return "file actions";
  if (changed || frame_requested || frame.has_effects() || !frame.actions.empty()) return "a commit or input";
  if (commit.settle || host.window_frame) return "a settle or window frame";
  const bool hover_timer = std::any_of(pointer.hover_delays.entries.begin(), pointer.hover_delays.entries.end(),
                                       [&](const auto& e) {
                                         const auto phase = e.second.phase;
                                         return (phase == 0 || phase == 2) && clock < e.second.deadline;
                                       });
  if (pointer.press.tag() == 2 || pointer.secondary || pointer.hold != 0 || pointer.drag_out || hover_timer ||
      !pointer.file_drag.held.empty())
    return "pointer work";
  if (!host.file_dialogs.empty()) return "files";
  if (frame.live.pending()) return "a live value";
  if (!surfaces.empty()) return "a native surface";
  if (!frame.wakes.empty() && frame.wakes.front() <= clock) return "a poll that steps every frame";
  return std::nullopt;
}

void RuntimeCore::catch_up_motion_wake(double advance, double interval) {
  if (!motion.motion_wake || animating) return;
  const auto [deadline, target] = *motion.motion_wake;
  const double k = time_scale;
  // With motion stopped the clock must not jump to the target either.
  if (k > 0) {
    const double jump =
        std::max(target - std::max(deadline - clock, 0.0) * k - motion_clock - k * (advance + interval), 0.0);
    motion_clock += jump;
    scene.set_time(motion_clock);
  }
  if (deadline <= clock) motion.motion_wake.reset();
}

}  // namespace veda::runtime
