#pragma once
// The main thread's wait between ticks. The main thread sleeps until its next deadline or
// until some thread has news for it (a message, a raised flag, an input change), so an
// agent with nothing to do does not wake at all.
#include <chrono>
#include <functional>

namespace platform::main_loop {

// Ends the main thread's current wait, or the next one when it is not waiting. Any thread;
// wakes made before the wait begins count once.
void wake();

// Also called by every wake, on the waking thread: another loop that runs the main thread
// (a window event loop) sets it so that the same news ends its wait. Empty: none.
void set_forward(std::function<void()> forward);

// Waits until `deadline` or a wake; true when a wake ended it (at once when one was
// pending). Clears the pending wake.
bool wait_until(std::chrono::steady_clock::time_point deadline);

// How many wakes were made since the process started (tests compare two readings).
unsigned long long wakes();

}  // namespace platform::main_loop
