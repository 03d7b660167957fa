#include <zevo_zovi/main_queue.hpp>

#include <base/panic.hpp>
#include <platform/main_queue.hpp>

#include <exception>
#include <string>
#include <memory>

namespace zevo_zovi::main_queue {
namespace {

using Closure = std::move_only_function<void()>;

// Runs the closure once and frees it. A failure cannot cross the queue: it ends the process.
void run(void* context) {
  std::unique_ptr<Closure> closure(static_cast<Closure*>(context));
  try {
    (*closure)();
  } catch (const std::exception& e) {
    base::panic(std::string("main-queue closure failed: ") + e.what());
  } catch (...) {
    base::panic("main-queue closure failed");
  }
}

}  // namespace

void on_main(std::move_only_function<void()> closure) {
  platform::main_queue::submit(new Closure(std::move(closure)), &run);
}

}  // namespace zevo_zovi::main_queue
