#include <velloran/reconcile/settings.hpp>

#include <algorithm>

namespace velloran::reconcile {

geometry::Rect Settings::canvas() const {
  geometry::Rect u = spacing.usable(frame);
  std::int32_t g = std::max(spacing.inner, 0);
  std::int32_t half = g - g / 2;
  return geometry::Rect{u.x - half, u.y - half, u.width + g, u.height + g};
}

geometry::Rect Settings::single() const { return spacing.single_in(spacing.usable(frame)); }

}  // namespace velloran::reconcile
