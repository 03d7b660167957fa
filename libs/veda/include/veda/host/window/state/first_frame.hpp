#pragma once
// The first-frame gate of a window: when a launcher may show (a fresh frame of it reached the
// screen, within two seconds) and when the app counts as ready after a creation.
#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda::window::state::first_frame {

enum class Phase : std::uint8_t { Idle = 0, Waiting = 1, Presented = 2 };
enum class FirstFrameEffect : std::uint8_t { Show, Ready };
using Effects = zevo_zovi::machine::Effects<FirstFrameEffect>;

inline constexpr base::Duration DEADLINE = std::chrono::seconds(2);
inline constexpr base::Duration READY_AFTER = std::chrono::seconds(1);
inline constexpr base::Duration CHECK_EVERY = std::chrono::milliseconds(16);

struct Prepare {
  base::Instant now;
};
struct NextCheck {
  base::Instant at;
};
struct RequestReveal {
  bool pending_work = false;
  bool shown = false;
  base::Instant now;
};
struct Cancel {};
struct Expire {};
struct FramePresented {};
struct FreshFrameWanted {};
struct Complete {};
struct Seen {};
struct NoteReady {
  base::Instant at;
};
struct TakeReady {};
using Event = std::variant<Prepare, NextCheck, RequestReveal, Cancel, Expire, FramePresented, FreshFrameWanted, Complete,
                           Seen, NoteReady, TakeReady>;

struct FirstFrame {
  Phase phase = Phase::Idle;
  std::optional<base::Instant> next_check;
  base::Instant deadline{};
  std::optional<base::Instant> ready_time;
  bool ready_taken = false;
  bool reveal_requested = false;
  bool seen = false;

  // The gate of a window created at `now`.
  static FirstFrame created(base::Instant now);
  static Effects step(FirstFrame& state, Event event);

  // A fresh frame is wanted: waiting, or presented with a check still to come.
  bool waiting() const { return phase == Phase::Waiting || (phase == Phase::Presented && next_check); }
  bool ready_due(base::Instant now) const { return !ready_taken && ready_time && now >= *ready_time; }

  // Each tells whether its step yielded Show.
  bool prepare(base::Instant now);
  bool request_reveal(bool pending_work, bool shown, base::Instant now);
  bool expire();
  bool complete();
  // Whether taking the ready time yielded Ready.
  bool take_ready();
};

}  // namespace veda::window::state::first_frame
