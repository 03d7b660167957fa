#pragma once
// How the app stops: one process-wide quit state that every quit request and exit step
// passes through, the watch that reports a slow quit, the fast end, the answer to the
// system's own terminate request, and the relaunch.
#include <base/clock.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veda::quit {

struct Event {
  enum class Kind : std::uint8_t { Request, HooksDone, LoopExiting, Exit };
  Kind kind = Kind::Request;
  bool exit_loop = false;  // Request: the quit path itself ends the windows and the loop
  static Event request(bool exit_loop) { return {Kind::Request, exit_loop}; }
  static Event hooks_done() { return {Kind::HooksDone, false}; }
  static Event loop_exiting() { return {Kind::LoopExiting, false}; }
  static Event exit() { return {Kind::Exit, false}; }
};

enum class Effect : std::uint8_t { RunHooks = 0, ExitLoop = 1, Relaunch = 2 };

struct State {
  enum class Phase : std::uint8_t { Running, Quitting, Leaving, Ended };
  Phase phase = Phase::Running;
  bool hooks_done = false;
  bool relaunch = false;
};

struct Step {
  std::vector<Effect> effects;
  bool started = false;  // the first request: the quit starts now
};
// The quit table, pure.
Step step(State& state, Event event, bool relaunch);

// Steps the process's quit state; the first request records "quit.start" and starts the
// "veda-quit-watch" thread.
std::vector<Effect> send(Event event, bool relaunch);
// The loop's codes: a quit request with loop exit (0, or a Quit wake's code), 1 the same
// asking for a relaunch, 2 the hooks ran, 3 the loop was asked to exit, 4 a quit request
// without loop exit (the loop is ending already), 5 the process is about to end. Answers
// effect codes (0 run hooks, 1 end the loop, 2 relaunch).
std::vector<std::uint8_t> send(std::uint8_t code);
// Forgets a finished quit, for the next loop of the process.
void reset();

// The end of the loop drops every host in order.
extern std::atomic<bool> ORDERLY;

// Where the quit stands: "last step {}, {} ms ago" for the latest milestone, else "no step".
std::string where_the_quit_is();
std::string where_the_quit_is(std::optional<std::pair<std::string_view, std::chrono::milliseconds>> latest);
// The watch's loop: every 3 s, while `started` names a quit in progress, "veda: still
// quitting {} ms after the quit started: {}" goes to `write`; it stops when `write` answers
// false (the real watch stops only when the process exits).
void watch(base::Clock& clock, const std::function<std::optional<base::Instant>()>& started,
           const std::function<std::string()>& where, const std::function<bool(const std::string&)>& write);

// Ends the process at once with status 0, after the "quit.end" milestone.
[[noreturn]] void end_process();
inline void fast_exit_hook() {}
// Finishes a quit without an orderly teardown.
[[noreturn]] void end_fast(const std::function<void()>& hook);

}  // namespace veda::quit

namespace veda::quit::mac {

// Runs every window's quit hooks the way the host's quit path does.
using RunHooks = std::function<void()>;
// Adds applicationShouldTerminate: to the app delegate unless it answers it already.
void install(RunHooks run_hooks);
// The added method: moves the quit state on, runs the hooks when asked, terminates now.
std::uint64_t should_terminate();

}  // namespace veda::quit::mac

namespace veda::quit::relaunch {

// The process's arguments without the window-script option and its value.
std::vector<std::string> arguments(std::span<const std::string> args);
// Starts a new instance of the app; a failure is reported and the quit goes on.
void spawn();
// In a relaunched instance: waits up to 10 s, in 25 ms steps, for the process named by
// VEDA_RELAUNCH_AFTER to end. Runs once per process.
void wait_once(base::Clock& clock);
// The wait itself, for a given variable value; answers how it ended.
enum class Waited : std::uint8_t { NotAsked, Itself, Gone, TimedOut };
Waited wait_for(std::optional<std::string_view> value, std::int32_t self, base::Clock& clock,
                const std::function<bool(std::int32_t)>& exists);

}  // namespace veda::quit::relaunch
