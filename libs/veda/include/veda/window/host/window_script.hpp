#pragma once
// A developer's recorded input replayed in a real window on the wall clock, from its first
// drawn frame on; progress and failures are lines on standard output for a harness to read.
#include <base/clock.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window::host::window_script {

// The one window of the process that replays a script claims this first.
std::atomic<bool>& claimed();

enum class Kind : std::uint8_t { Mark, Move, Down, Up, SecondaryDown, SecondaryUp, Key, Wheel, Resize };
std::string_view kind_name(Kind kind);

struct Target {
  enum class Tag : std::uint8_t { Point, Key, Offset };
  Tag tag = Tag::Offset;
  std::array<float, 2> xy{};  // Point or Offset
  std::string key;            // Key
};

struct Event {
  double time = 0;  // script seconds
  Kind kind = Kind::Mark;
  Target target;
  std::string name;  // Mark: its name; Key: the typed text
  std::array<float, 2> delta{};  // Wheel
};

// Script times are clamped here: anything beyond this many seconds waits this long.
inline constexpr double LONGEST_TIME = 1e9;

// Reads a script: a JSON array of events; an error naming the offending entry.
std::expected<std::vector<Event>, std::string> read_window_script(std::string_view json);

// Runs one event's input through the runtime at the point; false when a window cannot replay
// the kind.
bool script_input(runtime::RuntimeCore& core, Kind kind, const Event& event, std::array<float, 2> point);

class WindowScript {
 public:
  WindowScript(std::vector<Event> events, base::Instant loaded_at)
      : events_(std::move(events)), loaded_at_(loaded_at) {}

  // The window drew its first frame.
  void first_frame(base::Instant at) {
    if (!first_frame_at_) first_frame_at_ = at;
  }
  bool frame_drawn() const { return first_frame_at_.has_value(); }
  bool failed() const { return failed_; }
  bool done() const { return done_; }
  base::Instant loaded_at() const { return loaded_at_; }
  // When the next event is due; none before the first frame, once failed or once done.
  std::optional<base::Instant> next_event_at() const;
  // Replays what is due by now: the output lines, and whether an event was replayed.
  std::pair<std::vector<std::string>, bool> replay(base::Instant now, runtime::RuntimeCore& core);

 private:
  std::string error_line(double time, double elapsed, std::string_view why);
  std::vector<Event> events_;
  base::Instant loaded_at_;
  std::optional<base::Instant> first_frame_at_;
  std::size_t next_ = 0;
  std::array<float, 2> pointer_{};
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace veda::window::host::window_script
