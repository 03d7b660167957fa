#include <platform/sim/hotkeys.hpp>

#include <algorithm>
#include <cstring>

namespace platform::sim {

using carbon::OSStatus;

void EventManager::refuse(std::uint32_t key_code, std::uint32_t modifiers, OSStatus status) {
  refused_[{key_code, modifiers}] = status;
}

std::vector<RegisteredHotKey> EventManager::hotkeys() const { return hotkeys_; }

carbon::Event EventManager::hot_key_event(carbon::EventHotKeyID id) {
  carbon::Event e;
  e.event_class = carbon::EVENT_CLASS_KEYBOARD;
  e.event_kind = carbon::EVENT_HOT_KEY_PRESSED;
  carbon::Event::Parameter p;
  p.type = carbon::TYPE_EVENT_HOT_KEY_ID;
  p.bytes.resize(sizeof id);
  std::memcpy(p.bytes.data(), &id, sizeof id);
  e.parameters[carbon::PARAM_DIRECT_OBJECT] = std::move(p);
  return e;
}

std::optional<Dispatch> EventManager::press(std::uint32_t key_code, std::uint32_t modifiers) {
  for (const auto& h : hotkeys_)
    if (h.key_code == key_code && h.modifiers == modifiers) return dispatch(hot_key_event(h.id));
  return std::nullopt;
}

Dispatch EventManager::dispatch(const carbon::Event& event) {
  Dispatch d;
  // The newest handler first; a copy, since a handler may change the chain.
  std::vector<Handler> chain(handlers_.rbegin(), handlers_.rend());
  for (const auto& h : chain) {
    bool wants = std::any_of(h.types.begin(), h.types.end(), [&](const carbon::EventTypeSpec& t) {
      return t.event_class == event.event_class && t.event_kind == event.event_kind;
    });
    if (!wants) continue;
    ++d.handlers_called;
    d.status = h.proc(nullptr, &event, h.user_data);
    if (d.status != carbon::EVENT_NOT_HANDLED) break;
  }
  return d;
}

OSStatus EventManager::install_event_handler(carbon::EventHandlerProc handler,
                                             std::span<const carbon::EventTypeSpec> types, void* user_data,
                                             carbon::EventHandlerRef* out) {
  if (install_failure_) return *install_failure_;
  if (handler == nullptr || out == nullptr) return carbon::PARAM_ERR;
  Handler h{next_ref_++, handler, {types.begin(), types.end()}, user_data};
  *out = h.ref;
  handlers_.push_back(std::move(h));
  return carbon::NO_ERR;
}

OSStatus EventManager::remove_event_handler(carbon::EventHandlerRef handler) {
  if (remove_failure_) return *remove_failure_;
  auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.ref == handler; });
  if (it == handlers_.end()) return carbon::PARAM_ERR;
  handlers_.erase(it);
  return carbon::NO_ERR;
}

OSStatus EventManager::register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers,
                                              carbon::EventHotKeyID id, std::uint32_t, carbon::EventHotKeyRef* out) {
  if (out == nullptr) return carbon::PARAM_ERR;
  if (auto it = refused_.find({key_code, modifiers}); it != refused_.end()) return it->second;
  for (const auto& h : hotkeys_)
    if (h.key_code == key_code && h.modifiers == modifiers) return carbon::EVENT_HOT_KEY_EXISTS;
  RegisteredHotKey h{next_ref_++, key_code, modifiers, id};
  *out = h.ref;
  hotkeys_.push_back(h);
  return carbon::NO_ERR;
}

OSStatus EventManager::unregister_event_hot_key(carbon::EventHotKeyRef hotkey) {
  ++unregister_calls_;
  auto it = std::find_if(hotkeys_.begin(), hotkeys_.end(), [&](const RegisteredHotKey& h) { return h.ref == hotkey; });
  if (it == hotkeys_.end()) return carbon::EVENT_HOT_KEY_INVALID;
  hotkeys_.erase(it);
  return carbon::NO_ERR;
}

OSStatus EventManager::get_event_parameter(carbon::EventRef event, carbon::FourCharCode name,
                                           carbon::FourCharCode type, std::size_t size, std::size_t* actual_size,
                                           void* data) {
  if (event == nullptr) return carbon::PARAM_ERR;
  auto it = event->parameters.find(name);
  if (it == event->parameters.end()) return carbon::EVENT_PARAMETER_NOT_FOUND;
  if (it->second.type != type) return carbon::EVENT_PARAMETER_NOT_FOUND;  // no coercion between these types
  std::size_t n = std::min(size, it->second.bytes.size());
  if (data != nullptr && n > 0) std::memcpy(data, it->second.bytes.data(), n);
  if (actual_size != nullptr) *actual_size = it->second.bytes.size();
  return carbon::NO_ERR;
}

}  // namespace platform::sim
