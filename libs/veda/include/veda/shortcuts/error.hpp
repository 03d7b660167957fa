#pragma once
// The shortcut module's error, with fixed display texts.
#include <cstdint>
#include <string>

namespace veda::shortcuts {

struct ShortcutError {
  enum class Kind : std::uint8_t {
    AlreadyRegistered,
    Unsupported,
    InvalidAccelerator,
    AppNotRunning,
    UnknownRegistration,
    PermissionDeclined,
    Backend
  };
  Kind kind = Kind::InvalidAccelerator;
  std::string text;  // InvalidAccelerator and Backend only

  static ShortcutError invalid_accelerator(std::string text) { return {Kind::InvalidAccelerator, std::move(text)}; }
  // "invalid accelerator: {}" and the other fixed texts.
  std::string message() const;
  bool operator==(const ShortcutError&) const = default;
};

}  // namespace veda::shortcuts
