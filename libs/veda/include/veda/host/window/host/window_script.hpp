#pragma once
// A developer's recorded input replayed in a real window on the wall clock, from its first
// drawn frame on; progress and failures are lines on standard output for a harness to read.
#include <veda/tooling/script.hpp>

#include <base/clock.hpp>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::driver {
class AppDriver;
}

namespace veda::window::host::window_script {

// The one window of the process that replays a script claims this first.
std::atomic<bool>& claimed();

// Script times are clamped here: anything beyond this many seconds waits this long.
inline constexpr double LONGEST_TIME = 1e9;

class WindowScript {
 public:
  WindowScript(std::vector<tooling::Ev> events, base::Instant loaded_at);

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
  std::pair<std::vector<std::string>, bool> replay(base::Instant now, runtime::RuntimeCore& core,
                                                   runtime::driver::AppDriver& driver);

 private:
  std::string error_line(double time, double elapsed, std::string_view why);
  std::vector<tooling::Ev> events_;
  base::Instant loaded_at_;
  std::optional<base::Instant> first_frame_at_;
  std::size_t next_ = 0;
  std::array<float, 2> pointer_{};  // where scripted input was last delivered
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace veda::window::host::window_script
