// The stacking order the switch parks windows in. Kept here, beside the focus operations,
// because the reconcile cycle parks in the same order.
#include <velloran/app/runtime/runtime.hpp>

#include <algorithm>
#include <limits>

namespace velloran::app::runtime {

std::vector<PhysicalWindowId> WorkspaceRuntime::order_back_to_front(std::vector<PhysicalWindowId> windows) {
  if (windows.size() < 2) return windows;
  auto order = backend->onscreen_window_order();
  if (!order) return windows;
  auto key = [&](const PhysicalWindowId& w) {
    auto it = std::ranges::find(*order, w.window_id);
    return it == order->end() ? std::numeric_limits<std::size_t>::max()
                              : static_cast<std::size_t>(it - order->begin());
  };
  std::ranges::stable_sort(windows, [&](const auto& a, const auto& b) { return key(a) > key(b); });
  return windows;
}

}  // namespace velloran::app::runtime
