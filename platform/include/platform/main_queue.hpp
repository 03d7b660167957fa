#pragma once
// The main thread's serial work queue. Work submitted from any thread runs on the main
// thread, in submission order, on a later turn of its loop; never inside submit.
#include <cstddef>

namespace platform::main_queue {

using Work = void (*)(void* context);

// Queues work(context) and returns at once.
void submit(void* context, Work work);

// Runs the work queued before the call, in order; work queued meanwhile waits for the next
// drain. The main loop calls it each turn. Returns how many ran.
std::size_t drain();

}  // namespace platform::main_queue
