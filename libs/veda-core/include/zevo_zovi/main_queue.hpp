#pragma once
// Hands a one-shot closure from any thread to the main thread.
#include <functional>

namespace zevo_zovi::main_queue {

// Boxes the closure and queues it on the main queue; returns at once, also on the main
// thread (the closure then runs on a later turn of the main loop). The closure must be
// safe to move to another thread.
void on_main(std::move_only_function<void()> closure);

}  // namespace zevo_zovi::main_queue
