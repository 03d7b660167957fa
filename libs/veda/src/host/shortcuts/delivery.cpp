#include <veda/host/shortcuts/service.hpp>
#include <veda/el/tx.hpp>

namespace veda::shortcuts::service {

Delivered deliver_core(Delivery& delivery, const Control* control, HandlerMap* handlers, void* state, el::Tx& tx) {
  const auto drop_oldest = [&] {
    std::lock_guard lock(delivery.mutex);
    if (!delivery.presses.empty()) delivery.presses.pop_front();
    return Delivered::Dropped;
  };
  if (control == nullptr || handlers == nullptr || !control->current(delivery.generation)) return drop_oldest();
  if (!receiving(delivery.generation)) {
    if (!delivery.alive.expired()) return Delivered::Again;
    return drop_oldest();
  }
  std::pair<ShortcutId, std::optional<std::string>> press;
  {
    std::lock_guard lock(delivery.mutex);
    if (delivery.presses.empty()) return Delivered::Dropped;
    press = std::move(delivery.presses.front());
    delivery.presses.pop_front();
  }
  Handler handler;
  {
    std::lock_guard lock(handlers->mutex);
    const auto it = handlers->entries.find(press.first);
    if (it == handlers->entries.end()) return Delivered::Dropped;
    handler = it->second.second;
  }
  tx.activation_token = std::move(press.second);
  (*handler)(state, tx);
  tx.activation_token.reset();
  return Delivered::Ran;
}

}  // namespace veda::shortcuts::service
