#pragma once
// A timeline of the program's steps for reading where a slow action spends its time: with
// VELLORAN_TRACE set to a file path, each mark appends a line "<microseconds> <thread> <what>"
// (a monotonic clock, the thread's name); without it a mark costs one relaxed load.
// VELLORAN_KILL_AT="N what" ends the process with SIGKILL at the N-th mark named `what`,
// counted from the first mark named by VELLORAN_KILL_FROM when that is set: the crash tests
// stop the program between two of its writes.
#include <atomic>
#include <string_view>

namespace base::trace {

namespace detail {
extern std::atomic<bool> enabled;
void write(std::string_view what, long long count);
}  // namespace detail

// Whether marks are written; read once, at the first mark or `start`.
inline bool on() { return detail::enabled.load(std::memory_order_relaxed); }

// Opens the trace file named by VELLORAN_TRACE, if any, and reads VELLORAN_KILL_AT; marks
// before it are dropped.
void start();

// Appends a step; `count` (a window count, a request count) follows the text when not negative.
inline void mark(std::string_view what, long long count = -1) {
  if (on()) detail::write(what, count);
}

}  // namespace base::trace
