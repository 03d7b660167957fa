#include <veda/render/instance.hpp>

namespace veda::render::instance {

std::optional<Kind> Instance::kind() const {
  const float k = params[1];
  for (int i = 0; i <= 13; ++i)
    if (k == static_cast<float>(i)) return static_cast<Kind>(i);  // -0 equals 0
  return std::nullopt;
}

}  // namespace veda::render::instance
