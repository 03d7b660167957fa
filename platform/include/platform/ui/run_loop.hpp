#pragma once
// Repeating timers on the main thread's loop. They fire from whichever loop runs the main
// thread at the moment: the window loop between its turns, and a pop-up menu's tracking while a
// person chooses from it, so the work a timer drives goes on while a menu is open.
#include <base/clock.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform::ui::run_loop {

// How long until the work a timer drives is due; none: at its interval.
using DueIn = std::function<std::optional<base::Duration>()>;

// A scheduled timer; dropping it cancels it.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  // No firing after this one (a firing may cancel its own timer); idempotent. Main thread.
  void cancel();
  bool scheduled() const { return id_ != 0; }

 private:
  friend Timer repeating(base::Duration, std::function<void()>, DueIn);
  explicit Timer(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Main thread. Fires `fire` every `interval`, the first time one interval after the loop first
// sees the timer. With `due_in` the timer also holds a firing until its work is due, except
// after news (`news`, which every `platform::main_loop::wake` brings): then it fires at the
// next turn. Such a timer fires at once when first seen.
[[nodiscard]] Timer repeating(base::Duration interval, std::function<void()> fire, DueIn due_in = nullptr);

// Any thread: news for the main thread. Held timers fire at the next look, and the loop that
// waits now is woken.
void news();

// For the loops that run the main thread, on the clock of the caller's `now`.
// When the soonest timer fires; none when no timer is scheduled.
std::optional<base::Instant> next_firing(base::Instant now);
// Fires each timer due at `now`, each once; true when one fired.
bool fire_due(base::Instant now);
// Whether any timer is scheduled.
bool any_scheduled();

// How the waiting loop is woken on news (any thread calls it): the innermost running loop
// sets its own and restores the one it got back when it ends. Empty: none.
using Waker = std::function<void()>;
Waker set_waker(Waker waker);

}  // namespace platform::ui::run_loop
