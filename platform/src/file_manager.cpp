#include <platform/reveal.hpp>

#include "session_bus.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <dbus/dbus.h>

namespace platform::reveal {
namespace {

struct Connection {
  DBusConnection* c = nullptr;
  ~Connection() {
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
};

bool show_items(const std::string& address, const std::string& uri, int timeout_ms) {
  DBusError error;
  dbus_error_init(&error);
  Connection connection{dbus_connection_open_private(address.c_str(), &error)};
  if (!connection.c || !dbus_bus_register(connection.c, &error)) {
    dbus_error_free(&error);
    return false;
  }
  std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> call(
      dbus_message_new_method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", "ShowItems"),
      dbus_message_unref);
  if (!call) return false;
  const char* item = uri.c_str();
  const char** items = &item;
  const char* startup = "";
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &items, 1, DBUS_TYPE_STRING, &startup,
                                DBUS_TYPE_INVALID))
    return false;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection.c, call.get(), timeout_ms, &error);
  if (!reply) {
    dbus_error_free(&error);
    return false;
  }
  dbus_message_unref(reply);
  return true;
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  const std::string text = full.lexically_normal().string();
  std::string uri = "file://";
  constexpr char HEX[] = "0123456789ABCDEF";
  for (const unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 15];
    }
  }
  return uri;
}

bool FileManagerRevealer::reveal(const std::filesystem::path& path) {
  auto address = session_bus::address();
  if (!address) return fallback_.reveal(path);
  static const bool threads = dbus_threads_init_default() != 0;
  (void)threads;
  std::thread([address = std::move(*address), uri = file_uri(path), path, timeout = timeout_ms_,
               fallback = &fallback_] {
    if (!show_items(address, uri, timeout)) (void)fallback->reveal(path);
  }).detach();
  return true;
}

}  // namespace platform::reveal
