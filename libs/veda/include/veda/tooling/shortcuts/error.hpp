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
  static ShortcutError backend(std::string text) { return {Kind::Backend, std::move(text)}; }
  static ShortcutError of(Kind kind) { return {kind, {}}; }
  // "invalid accelerator: {}" and the other fixed texts.
  std::string message() const;
  bool operator==(const ShortcutError&) const = default;
};

// The process-wide registration identifier; 0 is never handed out.
using ShortcutId = std::uint32_t;

}  // namespace veda::shortcuts
