#pragma once
// Forgetting a window on a workspace the whole way: its tile, residency and records.
#include <velloran/app/runtime/runtime.hpp>

namespace velloran::app::cycle {

inline void forget_on(runtime::WorkspaceRuntime& rt, workspace::WorkspaceId workspace,
                      const model::PhysicalWindowId& window, const geometry::Rect& canvas) {
  rt.forget_window_on(workspace, window, canvas);
  rt.omissions.erase(window);
  rt.inaccessible_since.erase(window);
}

}  // namespace velloran::app::cycle
