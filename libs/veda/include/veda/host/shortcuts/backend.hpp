#pragma once
// The platform side of global shortcuts: one small interface, its factory, and the hot-key
// implementation over the event manager's hot-key calls.
#include <veda/tooling/shortcuts/parse.hpp>

#include <platform/carbon_events.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace veda::shortcuts {

// Where a press goes: the registration and an optional activation text.
using Sink = std::shared_ptr<const std::function<void(ShortcutId, std::optional<std::string>)>>;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::expected<void, ShortcutError> register_shortcut(ShortcutId id, const parse::Shortcut& shortcut) = 0;
  virtual std::expected<void, ShortcutError> unregister(ShortcutId id) = 0;
};

// What the window host hands the factory: the system's hot-key service (none: unsupported).
using PlatformArg = ::platform::carbon::EventManager*;
using Factory = std::function<std::expected<std::unique_ptr<Backend>, ShortcutError>(PlatformArg, Sink)>;

// Makes the hot-key backend.
std::expected<std::unique_ptr<Backend>, ShortcutError> backend(PlatformArg platform, Sink sink);

}  // namespace veda::shortcuts

namespace veda::shortcuts::macos {

inline constexpr ::platform::carbon::FourCharCode SIGNATURE = ::platform::carbon::four_char_code("veda");

// The virtual key code of a key name on the ANSI layout; none for f21 to f24.
std::optional<std::uint16_t> keycode(std::string_view name);
// The event manager's modifier mask of a shortcut's modifiers.
std::uint32_t carbon_modifiers(std::uint8_t mods);

// The record whose address the event manager hands back to `activated`.
struct Context {
  ::platform::carbon::EventManager* events = nullptr;
  Sink sink;
  std::map<ShortcutId, ::platform::carbon::EventHotKeyRef> hot_keys;
  bool borrowed = false;  // a second, overlapping use is a programming error
};

class Native final : public Backend {
 public:
  static std::expected<std::unique_ptr<Native>, ShortcutError> make(::platform::carbon::EventManager& events, Sink sink);
  ~Native() override;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  std::expected<void, ShortcutError> register_shortcut(ShortcutId id, const parse::Shortcut& shortcut) override;
  std::expected<void, ShortcutError> unregister(ShortcutId id) override;

 private:
  Native(::platform::carbon::EventManager& events, std::unique_ptr<Context> context)
      : events_(events), context_(std::move(context)) {}
  ::platform::carbon::EventManager& events_;
  std::unique_ptr<Context> context_;
  ::platform::carbon::EventHandlerRef handler_ = 0;
};

// The hot-key press handler installed on the application target.
::platform::carbon::OSStatus activated(::platform::carbon::EventHandlerCallRef next, ::platform::carbon::EventRef event,
                                       void* user_data);

}  // namespace veda::shortcuts::macos
