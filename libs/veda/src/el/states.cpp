#include <veda/el/states.hpp>

#include <base/panic.hpp>

namespace veda::states {

void* States::find(TypeId type) const {
  if (app.type == type) return app.value;
  if (!playground || playground->type != type) base::panic("handler registered for a different state type than the app's");
  return playground->value;
}

}  // namespace veda::states
