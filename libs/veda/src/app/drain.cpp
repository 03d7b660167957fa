#include <veda/app/requests.hpp>
#include <veda/runtime/core.hpp>

namespace veda::app::requests {

HostRequests SharedCore::finish_drain_window(runtime::RuntimeCore& core, std::uint64_t highest) {
  HostRequests taken = take_window();
  if (highest != 0 && taken.order < highest) {
    std::uint8_t& state = core.host.window_request;
    if (state == 2)
      state = 3;
    else if (state != 3)
      state = 1;
  }
  return taken;
}

}  // namespace veda::app::requests
