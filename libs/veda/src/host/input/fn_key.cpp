#include <veda/host/input/fn_key.hpp>
#include <veda/host/input/secure_input.hpp>

#include <platform/ui/secure_input.hpp>

#include <utility>

namespace veda::input::fn_key {

std::optional<FnKey> FnKey::make(bool flags_events) {
  if (!flags_events) return std::nullopt;
  return FnKey();
}

void FnKey::flags_changed(std::uint16_t key_code, std::uint64_t flags, bool this_window) {
  if (key_code != FN_KEY_CODE || !this_window) return;
  seen_->push_back((flags & FN_FLAG) != 0);
}

std::vector<bool> FnKey::drain() { return std::exchange(*seen_, {}); }

}  // namespace veda::input::fn_key

namespace veda::input::secure_input {

SecureInput::~SecureInput() {
  if (on_) system_->disable();
}

void SecureInput::set(bool wanted) {
  if (wanted == on_) return;
  if (wanted) {
    on_ = system_->enable();
  } else {
    system_->disable();
    on_ = false;
  }
}

}  // namespace veda::input::secure_input
