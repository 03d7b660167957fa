#pragma once
// The input services' own X connection: XKB set up, XInput 2 announced when the server has
// it, and one thread that reads every event and hands it to the services that listen.
// Requests may come from any thread (XCB serialises them); events only reach listeners.
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::x11 {

class InputConnection {
 public:
  // None when the display cannot be opened or has no XKB.
  static std::shared_ptr<InputConnection> open(const char* display_name);
  ~InputConnection();
  InputConnection(const InputConnection&) = delete;
  InputConnection& operator=(const InputConnection&) = delete;

  xcb_connection_t* xcb() const { return conn_; }
  xcb_window_t root() const { return root_; }
  std::int32_t keyboard_device() const { return keyboard_device_; }
  std::uint8_t xkb_event_base() const { return xkb_event_; }
  // The XInput extension's opcode; none without XInput 2.
  std::optional<std::uint8_t> xi_opcode() const { return xi_opcode_; }
  // XInput 2.4: touchpad gestures.
  bool has_gestures() const { return gestures_; }
  // False once the server is gone.
  bool alive() const { return alive_.load(); }

  // Called on the reader thread for every event; a listener must not listen or unlisten.
  using Listener = std::function<void(const xcb_generic_event_t& event)>;
  std::uint64_t listen(Listener listener);
  // Returns once no call of that listener runs.
  void unlisten(std::uint64_t id);

  // The XInput 2 events each service needs on the root, by service; the selection is their
  // union, so a service that stops listening takes only its own events away.
  enum class XiUse : std::uint8_t { KeyTap, SwipeTap, InputState };
  void want_xi(XiUse use, std::uint32_t mask_low, std::uint32_t mask_high);

 private:
  InputConnection() = default;
  void read();
  void reselect_xi();

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t wake_window_ = 0;
  std::int32_t keyboard_device_ = 0;
  std::uint8_t xkb_event_ = 0;
  std::optional<std::uint8_t> xi_opcode_;
  bool gestures_ = false;
  std::atomic<bool> alive_{true};
  std::atomic<bool> stopping_{false};
  std::thread reader_;

  std::mutex listeners_mutex_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_listener_ = 1;

  std::mutex xi_mutex_;
  std::map<XiUse, std::pair<std::uint32_t, std::uint32_t>> xi_uses_;
};

// A reply of XCB's, freed as XCB allocated it.
template <class Reply>
struct FreeReply {
  void operator()(Reply* r) const { std::free(r); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace platform::x11
