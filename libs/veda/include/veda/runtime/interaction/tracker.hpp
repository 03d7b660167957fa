#pragma once
// The interaction tracker: follows each interaction from its input to its presented frame,
// decides whether it was slow and why, and rolls every finished one up.
#include <veda/runtime/interaction/frame.hpp>
#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/rollup.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace veda::tooling::interaction {

namespace cause {
inline constexpr std::uint8_t CPU = 0, BLOCKED = 1, SCHEDULER_WAIT = 2, QUEUED = 3, NOT_SLOW = 255;
// "cpu", "blocked", "scheduler_wait", "queued"; "" for not slow.
std::string_view name(std::uint8_t cause);
}  // namespace cause

struct Finished {
  bool cpu_valid = false;
  double cpu_ms = 0;
  std::optional<Stacks> stacks;
  frame::Timed timed;
  base::Instant built;
  base::Instant end;        // submission
  base::Instant presented;  // or the submission when unknown
  Phases phases{};
  std::uint32_t shaped = 0;
  bool report = false;
  std::uint8_t cause = cause::NOT_SLOW;
};

// A slow frame without an interaction during which the watchdog collected stacks.
struct SlowFrame {
  Stacks stacks;
  base::Instant began;
  base::Instant ended;
  std::uint64_t nodes = 0;
  std::uint16_t reasons = 0;
  std::uint8_t cause = cause::CPU;
};

// The thread's phase times (ms) of the active interaction, and whether one is active.
extern thread_local Phases TIMES;
extern thread_local bool ACTIVE;
// Adds to a phase accumulator: 0 view, 1 commit, 2 layout, 3 text, 4 paint, 5 apply.
void add(std::size_t phase, double ms);

// The slow threshold of VEDA_PERF_SLOW_MS, read once; one 60 Hz frame unless a number above 0.
double slow_ms();
// The rule itself, on the variable's text.
double slow_ms_from(std::optional<std::string_view> text);

// At most this many slow interactions are reported per second-long burst.
inline constexpr std::uint32_t BURST_REPORTS = 10;

class Tracker {
 public:
  bool baseline_valid = false;
  std::uint64_t baseline_ns = 0;
  interaction::frame::Frame frame;
  Names names;
  std::vector<std::pair<std::size_t, std::size_t>> rebuilt;
  std::optional<base::Instant> roll_start;
  std::optional<base::Instant> burst_start;
  std::uint32_t burst_count = 0;
  Rollup rollup;
  std::unordered_set<std::uint64_t> slow_signatures;
  // Whether the run queue is overloaded; none counts as not.
  bool (*overloaded)() = nullptr;

  // A frame step begins; a built interaction that never presented finishes now.
  std::optional<Finished> frame_begins(bool measure_cpu, base::Instant now);
  void committed(std::uint16_t why);
  // A handler handled an action; true when this began an interaction (TIMES zeroed, ACTIVE set).
  bool handled(std::optional<base::Instant> input, Note note, base::Instant started, base::Duration elapsed);
  // The frame step ended; `stacks` are the watchdog's, when it sampled this frame.
  std::optional<SlowFrame> built(std::uint32_t shaped, std::uint64_t nodes, base::Instant now,
                                 std::optional<Stacks> stacks);
  // The frame was submitted (and presented, when known).
  std::optional<Finished> finish_with(base::Instant end, std::optional<base::Instant> presented, double slow);
  // The rolls to send with their window (start, now): every 60 s, or at once when forced.
  struct Rolled {
    base::Instant start;
    base::Instant end;
    std::vector<::veda::tooling::interaction::rollup::Roll> rolls;
  };
  std::optional<Rolled> roll(bool force, base::Instant now);

 private:
  bool is_overloaded() const { return overloaded != nullptr && overloaded(); }
};

}  // namespace veda::tooling::interaction
