#include <veda/host/app/requests.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>

#include <algorithm>

namespace veda::app::requests {

std::uint64_t run_updates(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, HostFlags& flags,
                          std::size_t count, const std::function<bool(std::size_t, el::Tx&)>& run) {
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    el::Tx tx = core.begin_update(driver);
    const bool changed = run(i, tx);
    const auto [frame, number] = core.finish_update(driver, std::move(tx), changed, true);
    flags.updated = true;
    if (frame) flags.frame_needed = true;
    highest = std::max(highest, number);
  }
  return highest;
}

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
