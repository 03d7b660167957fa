#pragma once
// Secure event input while a password field has the keyboard: this object remembers whether
// it turned the protection on, and turns it off again when destroyed.
namespace platform::ui {
class SecureEventInput;
}

namespace veda::input::secure_input {

class SecureInput {
 public:
  explicit SecureInput(::platform::ui::SecureEventInput& system) : system_(&system) {}
  ~SecureInput();
  SecureInput(const SecureInput&) = delete;
  SecureInput& operator=(const SecureInput&) = delete;

  // Nothing happens when the state is already as wanted; a refused enable stays off, and the
  // next call tries again.
  void set(bool wanted);
  bool on() const { return on_; }

 private:
  ::platform::ui::SecureEventInput* system_;
  bool on_ = false;
};

}  // namespace veda::input::secure_input
