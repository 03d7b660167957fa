#pragma once
// GLib's default main context inside the event loop's wait: its descriptors join the loop's
// poll, and it is iterated without blocking only when one of them is ready or its timeout is
// due, so a window nobody asks about does no work. Loop thread only.
#include <poll.h>

#include <span>
#include <vector>

namespace platform::ui::glib_pump {

// Whether anything in the process uses the context (the accessibility bus does).
bool running();
// Answers what is ready, within a short slice of time; true when more is waiting.
bool answer_slice();
// A slice of what is ready, then appends the context's descriptors and lowers the
// timeout (milliseconds, −1 none) to its next due source.
void prepare(std::vector<pollfd>& fds, int& timeout_ms);
// After the poll: the context's part of the descriptors, as `prepare` appended them.
void dispatch(std::span<const pollfd> fds);

}  // namespace platform::ui::glib_pump
