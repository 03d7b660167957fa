#pragma once
// The one-shot notifier a runtime hands out for its live-value waker.
#include <functional>
#include <memory>

namespace zevo_zovi::live {
class Wake;
}

namespace veda::runtime {

// A closure any thread may call: the first call notifies the wake and releases its share of
// it; later calls, from any thread, do nothing.
std::function<void()> one_shot_notifier(std::shared_ptr<zevo_zovi::live::Wake> wake);

}  // namespace veda::runtime
