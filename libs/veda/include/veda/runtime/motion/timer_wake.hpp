#pragma once
// The effects pending for the next frame step, the wake deadlines, the action queue and the
// live-value waker.
#include <veda/el/tx.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/types.hpp>
#include <base/clock.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::live {
class Wake;
}
namespace dovu_diradi::scene {
class Scene;
}
namespace rivi_rodu {
class TextSystem;
}

namespace veda::runtime::motion::timer_wake {

// A resting window's request to poll only when a wake deadline falls due.
struct RestingWake {
  enum class State : std::uint8_t { Idle, Armed, Skipped };
  State state = State::Idle;
  double time = 0;  // while armed
  bool operator==(const RestingWake&) const = default;
};

// Wake delays longer than this are clamped to it.
inline constexpr double ONE_DAY = 86400.0;

// A delay in seconds as a wake offset: none for +∞ (it never comes), 0 for NaN and negative
// delays, one day at most. Never fails, however large the delay.
std::optional<double> wake_offset(double delay);

// Whether a transaction carries effects a frame must carry out: any effect list, or a
// select request.
bool tx_has_effects(const el::Tx& tx);

struct FrameState {
  FrameState();
  FrameState(FrameState&&) noexcept;
  FrameState& operator=(FrameState&&) noexcept;
  ~FrameState();

  el::Tx pending;
  std::optional<base::Instant> present_at;
  std::optional<std::map<std::string, std::pair<std::string, double>>> trace_channels;  // label, value
  RestingWake resting_wake;
  std::vector<double> wakes;  // ascending, no two equal
  input::action::ActionQueue actions;
  live_latch::LiveLane live;
  std::vector<el::tx::Duration> wake_delays;  // requested, not yet deadlines
  live_latch::Subscriptions live_subscriptions;
  // Anchors source transitions to this runtime's frame time; never replaced.
  std::shared_ptr<zevo_zovi::live::Wake> clock_token;
  bool commit_pending = false;

  // Inserts a deadline at its sorted place; an equal one is kept once.
  void add_wake(double at);
  // Removes the deadlines up to and including `now` from the front.
  void drop_wakes_until(double now);
  // Inserts start + each delay (clamped to one day); the list is consumed.
  void schedule_wakes_from(std::vector<el::tx::Duration>& delays, double start);
  // Inserts now + the delay under `wake_offset`'s rule.
  void schedule_delay(double delay, double now);
  // Whether any effect list is non-empty or a select request is pending.
  bool has_effects() const;

  // Subscribes the wake to the sources the scene's nodes use and drops the rest; anchors
  // running source transitions at `now`. Called after every commit and frame step. Without
  // `any_live` (the tree summary's count found no live binding, text or picture) no node is
  // asked.
  void subscribe_live(std::vector<types::Node>& nodes, const dovu_diradi::scene::Scene& scene, double now,
                      bool any_live = true);
  // Latches live values into the nodes and the scene; answers whether a source transition
  // is still running. `text` may be null (no live text is laid out then).
  bool latch_live(std::vector<types::Node>& nodes, dovu_diradi::scene::Scene& scene, rivi_rodu::TextSystem* text,
                  bool force, float pixel_scale, double now);
};

}  // namespace veda::runtime::motion::timer_wake
