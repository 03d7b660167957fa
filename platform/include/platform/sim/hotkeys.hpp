#pragma once
// A simulated event manager: the application's handler chain, registered hotkeys, keys
// that the system refuses, and presses dispatched through the chain.
#include <platform/carbon_events.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::carbon {

// One event as the simulation builds it.
class Event {
 public:
  FourCharCode event_class = 0;
  std::uint32_t event_kind = 0;
  struct Parameter {
    FourCharCode type = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::map<FourCharCode, Parameter> parameters;
};

}  // namespace platform::carbon

namespace platform::sim {

struct RegisteredHotKey {
  carbon::EventHotKeyRef ref = 0;
  std::uint32_t key_code = 0;
  std::uint32_t modifiers = 0;
  carbon::EventHotKeyID id;
};

// What became of a dispatched event.
struct Dispatch {
  carbon::OSStatus status = carbon::EVENT_NOT_HANDLED;  // the answer of the last handler asked
  std::size_t handlers_called = 0;
};

class EventManager final : public carbon::EventManager {
 public:
  // --- scripting
  // RegisterEventHotKey refuses this combination with the status.
  void refuse(std::uint32_t key_code, std::uint32_t modifiers, carbon::OSStatus status);
  void fail_install(std::optional<carbon::OSStatus> status) { install_failure_ = status; }
  void fail_remove(std::optional<carbon::OSStatus> status) { remove_failure_ = status; }

  // --- what exists
  std::vector<RegisteredHotKey> hotkeys() const;
  std::size_t handler_count() const { return handlers_.size(); }
  // The user data of the installed handlers, oldest first.
  std::vector<void*> handler_user_data() const {
    std::vector<void*> out;
    for (const auto& h : handlers_) out.push_back(h.user_data);
    return out;
  }
  std::uint64_t unregister_calls() const { return unregister_calls_; }

  // A key press: the hotkey registered on the combination, if any, becomes a hotkey event
  // sent down the chain. None when no hotkey matches.
  std::optional<Dispatch> press(std::uint32_t key_code, std::uint32_t modifiers);
  // Sends any event down the chain of handlers for its type.
  Dispatch dispatch(const carbon::Event& event);
  static carbon::Event hot_key_event(carbon::EventHotKeyID id);

  // --- carbon::EventManager
  carbon::OSStatus install_event_handler(carbon::EventHandlerProc handler, std::span<const carbon::EventTypeSpec> types,
                                         void* user_data, carbon::EventHandlerRef* out) override;
  carbon::OSStatus remove_event_handler(carbon::EventHandlerRef handler) override;
  carbon::OSStatus register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers, carbon::EventHotKeyID id,
                                          std::uint32_t options, carbon::EventHotKeyRef* out) override;
  carbon::OSStatus unregister_event_hot_key(carbon::EventHotKeyRef hotkey) override;
  carbon::OSStatus get_event_parameter(carbon::EventRef event, carbon::FourCharCode name, carbon::FourCharCode type,
                                       std::size_t size, std::size_t* actual_size, void* data) override;

 private:
  struct Handler {
    carbon::EventHandlerRef ref = 0;
    carbon::EventHandlerProc proc = nullptr;
    std::vector<carbon::EventTypeSpec> types;
    void* user_data = nullptr;
  };
  std::vector<Handler> handlers_;  // install order
  std::vector<RegisteredHotKey> hotkeys_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, carbon::OSStatus> refused_;
  std::optional<carbon::OSStatus> install_failure_;
  std::optional<carbon::OSStatus> remove_failure_;
  std::uint64_t next_ref_ = 1;
  std::uint64_t unregister_calls_ = 0;
};

}  // namespace platform::sim
