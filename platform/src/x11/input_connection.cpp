#include "input_connection.hpp"

#include <xcb/xinput.h>
#include "xcb_xkb.hpp"
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::x11 {

std::shared_ptr<InputConnection> InputConnection::open(const char* display_name) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display_name, &screen_number);
  if (conn == nullptr || xcb_connection_has_error(conn)) {
    if (conn != nullptr) xcb_disconnect(conn);
    return nullptr;
  }
  std::uint8_t xkb_event = 0;
  std::uint16_t major = 0, minor = 0;
  if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &xkb_event, nullptr)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
  if (device < 0) {
    xcb_disconnect(conn);
    return nullptr;
  }
  std::shared_ptr<InputConnection> c(new InputConnection());
  c->conn_ = conn;
  c->keyboard_device_ = device;
  c->xkb_event_ = xkb_event;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  c->root_ = it.data->root;

  // XInput 2: announced as 2.4, so the server sends gestures when it has them.
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(conn, &xcb_input_id);
  if (xi != nullptr && xi->present) {
    ReplyPtr<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 4), nullptr));
    if (version && version->major_version >= 2) {
      c->xi_opcode_ = xi->major_opcode;
      c->gestures_ = version->major_version > 2 || version->minor_version >= 4;
    }
  }

  // Presses of a held key are the server's repeat, not new presses.
  xcb_xkb_per_client_flags(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                           XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);

  // A window of our own, so the reader can be woken to stop.
  c->wake_window_ = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, c->wake_window_, c->root_, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(conn);
  c->reader_ = std::thread([raw = c.get()] { raw->read(); });
  return c;
}

InputConnection::~InputConnection() {
  if (reader_.joinable()) {
    stopping_ = true;
    xcb_client_message_event_t wake;
    std::memset(&wake, 0, sizeof wake);
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wake_window_;
    wake.type = XCB_ATOM_NONE;
    xcb_send_event(conn_, 0, wake_window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(conn_);
    reader_.join();
  }
  xcb_disconnect(conn_);
}

void InputConnection::read() {
  while (!stopping_) {
    xcb_generic_event_t* event = xcb_wait_for_event(conn_);
    if (event == nullptr) {
      // The connection broke: nothing more will come.
      alive_ = false;
      return;
    }
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE ||
        reinterpret_cast<xcb_client_message_event_t*>(event)->window != wake_window_) {
      std::lock_guard lock(listeners_mutex_);
      for (auto& [id, listener] : listeners_) listener(*event);
    }
    std::free(event);
  }
}

std::uint64_t InputConnection::listen(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void InputConnection::unlisten(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void InputConnection::want_xi(XiUse use, std::uint32_t mask_low, std::uint32_t mask_high) {
  if (!xi_opcode_) return;
  {
    std::lock_guard lock(xi_mutex_);
    if (mask_low == 0 && mask_high == 0) {
      if (xi_uses_.erase(use) == 0) return;
    } else {
      auto& slot = xi_uses_[use];
      if (slot == std::pair{mask_low, mask_high}) return;
      slot = {mask_low, mask_high};
    }
  }
  reselect_xi();
}

void InputConnection::reselect_xi() {
  std::uint32_t low = 0, high = 0;
  {
    std::lock_guard lock(xi_mutex_);
    for (const auto& [use, mask] : xi_uses_) low |= mask.first, high |= mask.second;
  }
  // Gesture types sit past the first word of the mask.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t words[2];
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 2}, {low, high}};
  xcb_input_xi_select_events(conn_, root_, 1, &mask.head);
  // Selected before the caller goes on, so a press right after is seen.
  ReplyPtr<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace platform::x11
