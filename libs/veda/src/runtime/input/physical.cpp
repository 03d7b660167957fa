#include <veda/runtime/input/physical.hpp>

#include <utility>

namespace veda::runtime::input::physical {

void Unhandled::Callback::call() const {
  if (f == nullptr || !*f) return;
  // Empty the shared slot before calling, so a call from inside the callback does nothing.
  std::function<void()> once = std::move(*f);
  *f = nullptr;
  once();
}

}  // namespace veda::runtime::input::physical
