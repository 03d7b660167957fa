#include <velloran/login_item.hpp>

namespace velloran::login_item {

namespace svc = platform::login_item;

std::expected<LoginItemStatus, std::string> status(svc::MainAppService& service) {
  switch (service.status()) {
    case svc::NOT_REGISTERED: return LoginItemStatus::Disabled;
    case svc::ENABLED: return LoginItemStatus::Enabled;
    case svc::REQUIRES_APPROVAL: return LoginItemStatus::RequiresApproval;
    case svc::NOT_FOUND: return LoginItemStatus::Disabled;
    default: return std::unexpected(std::string("macOS returned an unknown login item status"));
  }
}

std::expected<LoginItemStatus, std::string> toggle(svc::MainAppService& service) {
  auto current = status(service);
  if (!current) return current;
  switch (*current) {
    case LoginItemStatus::Disabled:
      if (auto done = service.register_app(); !done) return std::unexpected(done.error());
      return status(service);
    case LoginItemStatus::Enabled:
      if (auto done = service.unregister_app(); !done) return std::unexpected(done.error());
      return status(service);
    case LoginItemStatus::RequiresApproval:
      service.open_system_settings_login_items();
      return LoginItemStatus::RequiresApproval;
  }
  return current;
}

}  // namespace velloran::login_item
