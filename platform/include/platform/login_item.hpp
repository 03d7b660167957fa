#pragma once
// The main application's login item (the ServiceManagement main-app service).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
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

// A Linux desktop starts what the autostart folder lists when the user logs in: the login item
// is an entry there that runs `program`. It never needs approval. Safe from any thread.
class XdgAutostart final : public MainAppService {
 public:
  XdgAutostart(std::filesystem::path entry, std::filesystem::path program);
  std::int64_t status() override;
  std::expected<void, std::string> register_app() override;
  std::expected<void, std::string> unregister_app() override;
  void open_system_settings_login_items() override {}

 private:
  std::mutex mutex_;
  std::filesystem::path entry_, program_;
};

// Where the entry goes: "velloran.desktop" in $XDG_CONFIG_HOME/autostart (when absolute), else
// in ~/.config/autostart; none without either.
std::optional<std::filesystem::path> autostart_entry();
// The Exec value that runs `program` with no arguments, quoted and escaped as desktop entries
// require; none for a path no entry can hold (a line break or another control character).
std::optional<std::string> exec_value(const std::filesystem::path& program);

}  // namespace platform::login_item
