#pragma once
// The event manager's hotkey services: handlers installed on the application target for
// event types, hotkeys registered by key code and modifier bits with a four-character
// signature, and typed event parameters. Handlers form a chain: the newest runs first,
// and one that answers EVENT_NOT_HANDLED passes the event to the next.
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::carbon {

using OSStatus = std::int32_t;
inline constexpr OSStatus NO_ERR = 0;
inline constexpr OSStatus PARAM_ERR = -50;
inline constexpr OSStatus EVENT_PARAMETER_NOT_FOUND = -9870;
inline constexpr OSStatus EVENT_NOT_HANDLED = -9874;
inline constexpr OSStatus EVENT_HOT_KEY_EXISTS = -9878;
inline constexpr OSStatus EVENT_HOT_KEY_INVALID = -9879;

using FourCharCode = std::uint32_t;
constexpr FourCharCode four_char_code(const char (&s)[5]) {
  return (static_cast<FourCharCode>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<FourCharCode>(static_cast<unsigned char>(s[3]));
}

inline constexpr FourCharCode EVENT_CLASS_KEYBOARD = four_char_code("keyb");
inline constexpr std::uint32_t EVENT_HOT_KEY_PRESSED = 5;
inline constexpr FourCharCode PARAM_DIRECT_OBJECT = four_char_code("----");
inline constexpr FourCharCode TYPE_EVENT_HOT_KEY_ID = four_char_code("hkid");

// Carbon modifier bits.
inline constexpr std::uint32_t CMD_KEY = 0x100;
inline constexpr std::uint32_t SHIFT_KEY = 0x200;
inline constexpr std::uint32_t OPTION_KEY = 0x800;
inline constexpr std::uint32_t CONTROL_KEY = 0x1000;

struct EventTypeSpec {
  FourCharCode event_class = 0;
  std::uint32_t event_kind = 0;
};

// Eight bytes, as the hotkey-id parameter carries it.
struct EventHotKeyID {
  FourCharCode signature = 0;
  std::uint32_t id = 0;
};

class Event;  // an implementation's event
using EventRef = const Event*;
class HandlerCall;  // where the chain stands
using EventHandlerCallRef = HandlerCall*;
using EventHandlerProc = OSStatus (*)(EventHandlerCallRef next, EventRef event, void* user_data);

// Opaque references; 0 is none.
using EventHandlerRef = std::uint64_t;
using EventHotKeyRef = std::uint64_t;

class EventManager {
 public:
  virtual ~EventManager() = default;
  // On the application's event target.
  virtual OSStatus install_event_handler(EventHandlerProc handler, std::span<const EventTypeSpec> types,
                                         void* user_data, EventHandlerRef* out) = 0;
  virtual OSStatus remove_event_handler(EventHandlerRef handler) = 0;
  virtual OSStatus register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers, EventHotKeyID id,
                                          std::uint32_t options, EventHotKeyRef* out) = 0;
  virtual OSStatus unregister_event_hot_key(EventHotKeyRef hotkey) = 0;
  // Copies a parameter of the wanted type into `data` (at most `size` bytes).
  virtual OSStatus get_event_parameter(EventRef event, FourCharCode name, FourCharCode type, std::size_t size,
                                       std::size_t* actual_size, void* data) = 0;
};

}  // namespace platform::carbon
