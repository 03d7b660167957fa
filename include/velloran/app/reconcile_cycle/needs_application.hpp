#pragma once
// Whether a placement still has to be written, judged from where its window was observed.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/reconcile/reconcile.hpp>

#include <cstdint>
#include <unordered_map>

namespace velloran::live {

// False without a window or an observed frame for it; otherwise whether the observed frame
// is further than the tolerance from the placement in any of x, y, width and height.
bool needs_application(const reconcile::Placement& placement,
                       const std::unordered_map<model::PhysicalWindowId, geometry::Rect>& observed,
                       std::int32_t tolerance);

}  // namespace velloran::live
