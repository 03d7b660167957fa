#pragma once
// Whether the program starts at login, read and toggled through the main-app service.
#include <platform/login_item.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace velloran::login_item {

enum class LoginItemStatus : std::uint8_t { Disabled, Enabled, RequiresApproval };

// The login item's status; any thread.
std::expected<LoginItemStatus, std::string> status(platform::login_item::MainAppService& service =
                                                       platform::login_item::shared());
// Registers or unregisters, or opens System Settings while approval is required; returns the new status.
std::expected<LoginItemStatus, std::string> toggle(platform::login_item::MainAppService& service =
                                                       platform::login_item::shared());

}  // namespace velloran::login_item
