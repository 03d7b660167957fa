#include <platform/login_item.hpp>

#include <utility>

namespace platform::login_item {

std::int64_t InProcessService::status() {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::expected<void, std::string> InProcessService::register_app() {
  std::lock_guard lock(mutex_);
  if (!fail_.empty()) return std::unexpected(std::exchange(fail_, {}));
  raw_ = ENABLED;
  return {};
}

std::expected<void, std::string> InProcessService::unregister_app() {
  std::lock_guard lock(mutex_);
  if (!fail_.empty()) return std::unexpected(std::exchange(fail_, {}));
  raw_ = NOT_REGISTERED;
  return {};
}

void InProcessService::open_system_settings_login_items() {
  std::lock_guard lock(mutex_);
  ++settings_opened_;
}

void InProcessService::set_status(std::int64_t raw) {
  std::lock_guard lock(mutex_);
  raw_ = raw;
}

void InProcessService::fail_next(std::string description) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(description);
}

int InProcessService::settings_opened() const {
  std::lock_guard lock(mutex_);
  return settings_opened_;
}

InProcessService& shared() {
  static InProcessService service;
  return service;
}

}  // namespace platform::login_item
