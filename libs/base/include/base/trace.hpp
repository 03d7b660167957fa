#pragma once
// A timeline of the program's steps for reading where a slow action spends its time: with
// VELLORAN_TRACE set to a file path, each mark appends a line "<microseconds> <thread> <what>"
// (a monotonic clock, the thread's name); without it a mark costs one relaxed load.
#include <atomic>
#include <string_view>

namespace base::trace {

namespace detail {
extern std::atomic<bool> enabled;
void write(std::string_view what, long long count);
}  // namespace detail

// Whether marks are written; read once, at the first mark or `start`.
inline bool on() { return detail::enabled.load(std::memory_order_relaxed); }

// Opens the trace file named by VELLORAN_TRACE, if any; marks before it are dropped.
void start();

// Appends a step; `count` (a window count, a request count) follows the text when not negative.
inline void mark(std::string_view what, long long count = -1) {
  if (on()) detail::write(what, count);
}

}  // namespace base::trace
