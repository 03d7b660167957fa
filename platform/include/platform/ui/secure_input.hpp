#pragma once
// The system's secure event input, which keeps other programs from reading keystrokes while
// a password field has the keyboard.
#include <memory>

namespace platform::ui {

class SecureEventInput {
 public:
  virtual ~SecureEventInput() = default;
  // Answers whether protection is now on.
  virtual bool enable() = 0;
  virtual void disable() = 0;
};

// X11 offers no such protection, so enabling answers false rather than claim it.
std::unique_ptr<SecureEventInput> system_secure_event_input();

}  // namespace platform::ui
