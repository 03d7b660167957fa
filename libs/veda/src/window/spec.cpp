#include <veda/window/spec.hpp>

#include <base/panic.hpp>

#include <cmath>

namespace veda::window::spec {

Display Display::make(std::optional<std::string> name, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height, double scale, bool primary) {
  if (!(scale > 0) || !std::isnormal(scale)) base::panic("display scale factor must be a positive normal number");
  Display d;
  d.name = std::move(name);
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.scale = scale;
  d.primary = primary;
  return d;
}

}  // namespace veda::window::spec
