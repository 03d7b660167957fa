#include "session_bus.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <dbus/dbus.h>

namespace platform::session_bus {

std::optional<std::string> address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code error;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (std::filesystem::is_socket(socket, error)) {
      std::unique_ptr<char, void (*)(void*)> escaped(dbus_address_escape_value(socket.c_str()), dbus_free);
      if (escaped) return std::string("unix:path=") + escaped.get();
    }
  }
  return std::nullopt;
}

}  // namespace platform::session_bus
