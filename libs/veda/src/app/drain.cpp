#include <veda/app/requests.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>

#include <algorithm>

namespace veda::app::requests {
namespace {

// Until the runtime opens and closes app updates itself: a transaction at the frame's time,
// closed with the window request number taken out and a rebuild on change.
el::Tx open_app_update(runtime::RuntimeCore& core) {
  el::Tx tx;
  tx.now = core.clock;
  return tx;
}

std::pair<bool, std::uint64_t> close_app_update(runtime::RuntimeCore& core, el::Tx& tx, bool changed) {
  const std::uint64_t number = std::exchange(tx.window_request, 0);
  if (changed) core.commit.rebuild = true;
  return {changed || tx.frame_request, number};
}

}  // namespace

std::uint64_t run_updates(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, HostFlags& flags,
                          std::size_t count, const std::function<bool(std::size_t, el::Tx&)>& run) {
  (void)driver;
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    el::Tx tx = open_app_update(core);
    const bool changed = run(i, tx);
    const auto [frame, number] = close_app_update(core, tx, changed);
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
