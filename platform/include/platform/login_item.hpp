#pragma once
// The main application's login item (the ServiceManagement main-app service).
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

namespace platform::login_item {

// The service's raw status values.
inline constexpr std::int64_t NOT_REGISTERED = 0;
inline constexpr std::int64_t ENABLED = 1;
inline constexpr std::int64_t REQUIRES_APPROVAL = 2;
inline constexpr std::int64_t NOT_FOUND = 3;

class MainAppService {
 public:
  virtual ~MainAppService() = default;
  virtual std::int64_t status() = 0;
  // Failures carry the error's localized description.
  virtual std::expected<void, std::string> register_app() = 0;
  virtual std::expected<void, std::string> unregister_app() = 0;
  // Opens the Login Items page of System Settings.
  virtual void open_system_settings_login_items() = 0;
};

// The in-process login item: a status that registering and unregistering change. Safe
// from any thread.
class InProcessService final : public MainAppService {
 public:
  std::int64_t status() override;
  std::expected<void, std::string> register_app() override;
  std::expected<void, std::string> unregister_app() override;
  void open_system_settings_login_items() override;

  void set_status(std::int64_t raw);
  // The next register or unregister fails with this description; empty clears it.
  void fail_next(std::string description);
  int settings_opened() const;

 private:
  mutable std::mutex mutex_;  // read by the probe thread too
  std::int64_t raw_ = NOT_REGISTERED;
  std::string fail_;
  int settings_opened_ = 0;
};

// The process's service.
InProcessService& shared();

}  // namespace platform::login_item
