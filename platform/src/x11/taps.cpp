#include "taps.hpp"

#include "input_connection.hpp"
#include "layouts.hpp"

#include <platform/main_loop.hpp>
#include <platform/main_queue.hpp>
#include <platform/tapped_event.hpp>

#include <xcb/xinput.h>

#include <algorithm>
#include <bitset>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace platform::x11 {

cg::GestureEvent SwipeTouches::frame(Phase phase, std::uint32_t fingers, double dx, double dy, double timestamp,
                                     bool cancelled) {
  cg::GestureEvent event;
  event.timestamp = timestamp;
  cg::TouchPhase touch = cg::TouchPhase::Moved;
  if (phase == Phase::Begin) {
    x_ = y_ = 0;
    touch = cg::TouchPhase::Began;
  } else if (phase == Phase::End) {
    touch = cancelled ? cg::TouchPhase::Cancelled : cg::TouchPhase::Ended;
  } else {
    x_ += dx;
    y_ += dy;
  }
  fingers_ = fingers;
  // The server's y grows downwards, the trackpad's upwards.
  for (std::uint32_t i = 0; i < fingers_; ++i)
    event.touches.push_back({touch, 0.5 + x_ / WIDTH, 0.5 - y_ / HEIGHT});
  return event;
}

namespace {

using cg::EventMask;

constexpr std::size_t MAX_PENDING = 256;
constexpr EventMask KEY_EVENTS = cg::event_mask_bit(cg::EVENT_KEY_DOWN) | cg::event_mask_bit(cg::EVENT_KEY_UP);
constexpr EventMask SWIPE_EVENTS = cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DOWN) |
                                   cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_UP) |
                                   cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DRAGGED) |
                                   cg::event_mask_bit(cg::EVENT_GESTURE);
constexpr std::uint32_t RAW_KEYS = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
constexpr std::uint32_t RAW_BUTTONS =
    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
// Gesture swipe begin, update and end are XInput events 30 to 32.
constexpr std::uint32_t SWIPES_LOW = (1u << XCB_INPUT_GESTURE_SWIPE_BEGIN) | (1u << XCB_INPUT_GESTURE_SWIPE_UPDATE);
constexpr std::uint32_t SWIPES_HIGH = 1u << (XCB_INPUT_GESTURE_SWIPE_END - 32);

double fixed(xcb_input_fp1616_t v) { return static_cast<double>(v) / 65536.0; }

struct Tap {
  cg::TapPlacement placement = cg::TapPlacement::HeadInsert;
  EventMask mask = 0;
  cg::EventTapCallback callback = nullptr;
  void* user_info = nullptr;
  bool enabled = true;
  bool on_main_loop = false;
  bool invalidated = false;
  bool listening() const { return enabled && on_main_loop && !invalidated; }
};

// The taps and what the reader thread saw for them. The connection's events are read only
// for the kinds some tap listens to, so no key is looked at when none is wanted.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<InputConnection> connection, std::shared_ptr<Keyboard> keyboard)
      : connection_(std::move(connection)), keyboard_(std::move(keyboard)) {}
  ~Session() {
    connection_->want_xi(InputConnection::XiUse::KeyTap, 0, 0);
    connection_->want_xi(InputConnection::XiUse::SwipeTap, 0, 0);
    if (listener_ != 0) connection_->unlisten(listener_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() {
    Session* raw = this;
    listener_ = connection_->listen([raw](const xcb_generic_event_t& e) { raw->event(e); });
  }

  std::uint64_t add(Tap tap) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    taps_.emplace(id, tap);
    return id;
  }
  bool owns(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return taps_.contains(id);
  }
  template <class F>
  void change(std::uint64_t id, F&& f) {
    {
      std::lock_guard lock(mutex_);
      auto it = taps_.find(id);
      if (it == taps_.end()) return;
      f(it->second);
    }
    update_selection();
  }
  void erase(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      taps_.erase(id);
    }
    update_selection();
  }
  void keep_source(cg::TapRunLoopSourceRef source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(std::move(source));
  }
  cg::TapRunLoopSourceRef drop_source(const cg::TapRunLoopSourceRef& source) {
    auto found = std::find(sources_.begin(), sources_.end(), source);
    if (found == sources_.end()) return nullptr;
    cg::TapRunLoopSourceRef held = std::move(*found);
    sources_.erase(found);
    return held;
  }
  std::uint32_t buttons() const { return buttons_.load(); }

  // Main thread: the events read since the last delivery, to each tap listening for them.
  void deliver() {
    std::deque<cg::Event> events;
    {
      std::lock_guard lock(mutex_);
      events.swap(pending_);
      delivery_queued_ = false;
    }
    for (const cg::Event& event : events) {
      struct Call {
        std::uint64_t id;
        cg::EventTapCallback callback;
        void* user_info;
      };
      std::vector<Call> calls;
      {
        std::lock_guard lock(mutex_);
        // Head-inserted taps first, the latest in front; then the appended ones in order.
        for (auto it = taps_.rbegin(); it != taps_.rend(); ++it)
          if (it->second.placement == cg::TapPlacement::HeadInsert)
            calls.push_back({it->first, it->second.callback, it->second.user_info});
        for (const auto& [id, tap] : taps_)
          if (tap.placement == cg::TapPlacement::TailAppend) calls.push_back({id, tap.callback, tap.user_info});
      }
      for (const Call& call : calls) {
        {
          // A callback may have removed or switched off another tap meanwhile.
          std::lock_guard lock(mutex_);
          auto it = taps_.find(call.id);
          if (it == taps_.end() || !it->second.listening() || (it->second.mask & cg::event_mask_bit(event.type)) == 0)
            continue;
        }
        (void)call.callback(nullptr, event.type, &event, call.user_info);
      }
    }
  }

 private:
  // The selection follows the listening taps; the held keys are read afresh when key
  // listening starts, so a modifier held since before counts.
  void update_selection() {
    bool keys = false, swipes = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, tap] : taps_) {
        if (!tap.listening()) continue;
        keys = keys || (tap.mask & KEY_EVENTS) != 0;
        swipes = swipes || (tap.mask & SWIPE_EVENTS) != 0;
      }
    }
    if (keys && !keys_selected_) {
      xcb_connection_t* c = connection_->xcb();
      ReplyPtr<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
      std::lock_guard lock(mutex_);
      down_.reset();
      if (keymap)
        for (std::size_t code = 0; code < down_.size(); ++code) down_[code] = (keymap->keys[code / 8] >> (code % 8)) & 1;
    }
    keys_selected_ = keys;
    connection_->want_xi(InputConnection::XiUse::KeyTap, keys ? RAW_KEYS : 0, 0);
    const bool gestures = connection_->has_gestures();
    connection_->want_xi(InputConnection::XiUse::SwipeTap, swipes ? RAW_BUTTONS | (gestures ? SWIPES_LOW : 0) : 0,
                         swipes && gestures ? SWIPES_HIGH : 0);
  }

  // Reader thread.
  void event(const xcb_generic_event_t& e) {
    const auto opcode = connection_->xi_opcode();
    if (!opcode || (e.response_type & 0x7F) != XCB_GE_GENERIC) return;
    const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(e);
    if (ge.extension != *opcode) return;
    switch (ge.event_type) {
      case XCB_INPUT_RAW_KEY_PRESS:
      case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(e);
        if (raw.detail < 256)
          key(raw.detail, ge.event_type == XCB_INPUT_RAW_KEY_PRESS, (raw.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0);
        break;
      }
      case XCB_INPUT_RAW_BUTTON_PRESS:
      case XCB_INPUT_RAW_BUTTON_RELEASE: {
        const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(e);
        const bool down = ge.event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        // AppKit's order: left, right, then the others.
        const std::uint32_t bit = raw.detail == 1 ? 1u : raw.detail == 3 ? 2u : raw.detail == 2 ? 4u : 0u;
        if (down) {
          buttons_ |= bit;
        } else {
          buttons_ &= ~bit;
        }
        if (raw.detail != 1) break;
        cg::Event out;
        out.type = down ? cg::EVENT_LEFT_MOUSE_DOWN : cg::EVENT_LEFT_MOUSE_UP;
        queue(std::move(out));
        break;
      }
      case XCB_INPUT_GESTURE_SWIPE_BEGIN:
      case XCB_INPUT_GESTURE_SWIPE_UPDATE:
      case XCB_INPUT_GESTURE_SWIPE_END: {
        const auto& g = reinterpret_cast<const xcb_input_gesture_swipe_begin_event_t&>(e);
        const auto phase = ge.event_type == XCB_INPUT_GESTURE_SWIPE_BEGIN    ? SwipeTouches::Phase::Begin
                           : ge.event_type == XCB_INPUT_GESTURE_SWIPE_UPDATE ? SwipeTouches::Phase::Update
                                                                              : SwipeTouches::Phase::End;
        cg::Event out;
        out.type = cg::EVENT_GESTURE;
        out.location = {fixed(g.root_x), fixed(g.root_y)};
        out.appkit = swipe_.frame(phase, g.detail, fixed(g.delta_unaccel_x), fixed(g.delta_unaccel_y),
                                  static_cast<double>(g.time) / 1000.0,
                                  (g.flags & XCB_INPUT_GESTURE_SWIPE_EVENT_FLAGS_GESTURE_SWIPE_CANCELLED) != 0);
        queue(std::move(out));
        break;
      }
      default: break;
    }
  }

  void key(std::size_t code, bool pressed, bool repeat_flag) {
    auto info = keyboard_->current();
    bool repeat = false;
    std::uint64_t flags = 0;
    {
      std::lock_guard lock(mutex_);
      // A press of a key already down is the server's auto-repeat.
      repeat = pressed && (down_[code] || repeat_flag);
      down_[code] = pressed;
      if (info)
        for (std::size_t c = 0; c < down_.size(); ++c)
          if (down_[c]) flags |= info->flags_of[c];
    }
    if (!info) return;
    const std::uint16_t mac = info->keys.mac_of[code];
    if (mac == NO_MAC_KEY) return;  // no virtual key code to report it by
    // A modifier key changes the flags only: it is never a key press of its own.
    if (info->modifier_keys[code]) return;
    cg::Event out;
    out.type = pressed ? cg::EVENT_KEY_DOWN : cg::EVENT_KEY_UP;
    out.flags = flags;
    out.key_code = mac;
    out.autorepeat = repeat ? 1 : 0;
    queue(std::move(out));
  }

  void queue(cg::Event out) {
    bool submit = false;
    {
      std::lock_guard lock(mutex_);
      // A loop that stops draining keeps only the latest events.
      if (pending_.size() >= MAX_PENDING) pending_.pop_front();
      pending_.push_back(std::move(out));
      submit = !std::exchange(delivery_queued_, true);
    }
    if (!submit) return;
    main_queue::submit(new std::weak_ptr<Session>(weak_from_this()), [](void* context) {
      std::unique_ptr<std::weak_ptr<Session>> weak(static_cast<std::weak_ptr<Session>*>(context));
      if (auto session = weak->lock()) session->deliver();
    });
    main_loop::wake();
  }

  std::shared_ptr<InputConnection> connection_;
  std::shared_ptr<Keyboard> keyboard_;
  std::uint64_t listener_ = 0;
  bool keys_selected_ = false;  // main thread

  std::mutex mutex_;  // the taps, the events not yet delivered and the keys down
  std::map<std::uint64_t, Tap> taps_;
  std::uint64_t next_id_ = 1;
  std::deque<cg::Event> pending_;
  bool delivery_queued_ = false;
  std::bitset<256> down_;

  std::vector<cg::TapRunLoopSourceRef> sources_;  // main thread
  std::atomic<std::uint32_t> buttons_{0};
  SwipeTouches swipe_;  // reader thread
};

class Port final : public cg::MachPort {
 public:
  Port(std::weak_ptr<Session> session, std::uint64_t id) : session(std::move(session)), id(id) {}
  ~Port() override {
    if (auto s = session.lock()) s->erase(id);
  }
  std::weak_ptr<Session> session;
  std::uint64_t id;
};

class Source final : public cg::TapRunLoopSource {
 public:
  explicit Source(cg::MachPortRef port) : port(std::move(port)) {}
  cg::MachPortRef port;  // a source keeps its port alive
};

class Taps final : public cg::EventTaps {
 public:
  explicit Taps(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  // Listen-only taps of key events, or of the swipe tap's events; never both in one tap.
  cg::MachPortRef tap_create(cg::TapLocation, cg::TapPlacement placement, cg::TapOptions options, EventMask mask,
                             cg::EventTapCallback callback, void* user_info) override {
    const bool keys = (mask & ~KEY_EVENTS) == 0;
    const bool swipes = (mask & ~SWIPE_EVENTS) == 0;
    if (options != cg::TapOptions::ListenOnly || callback == nullptr || mask == 0 || (!keys && !swipes))
      return nullptr;
    Tap tap;
    tap.placement = placement;
    tap.mask = mask;
    tap.callback = callback;
    tap.user_info = user_info;
    return std::make_shared<Port>(session_, session_->add(tap));
  }
  cg::TapRunLoopSourceRef create_run_loop_source(const cg::MachPortRef& port) override {
    const std::uint64_t id = id_of(port);
    if (id == 0 || !session_->owns(id)) return nullptr;
    return std::make_shared<Source>(port);
  }
  bool main_run_loop_available() override { return true; }
  void add_to_main_run_loop(const cg::TapRunLoopSourceRef& source) override {
    const std::uint64_t id = id_of(source);
    if (id == 0 || !session_->owns(id)) return;
    session_->keep_source(source);
    session_->change(id, [](Tap& tap) { tap.on_main_loop = true; });
  }
  void remove_from_main_run_loop(const cg::TapRunLoopSourceRef& source) override {
    // Held past the change: the last reference may be the port's, whose release erases the tap.
    cg::TapRunLoopSourceRef held = session_->drop_source(source);
    if (!held) return;
    session_->change(id_of(source), [](Tap& tap) { tap.on_main_loop = false; });
  }
  void tap_enable(const cg::MachPortRef& port, bool enable) override {
    session_->change(id_of(port), [enable](Tap& tap) {
      if (!tap.invalidated) tap.enabled = enable;
    });
  }
  void invalidate(const cg::MachPortRef& port) override {
    session_->change(id_of(port), [](Tap& tap) {
      tap.invalidated = true;
      tap.enabled = false;
    });
  }
  std::int64_t integer_value_field(cg::EventRef event, cg::EventField field) override {
    if (event == nullptr) return 0;
    switch (field) {
      case cg::EventField::KeyboardEventAutorepeat: return event->autorepeat;
      case cg::EventField::KeyboardEventKeycode: return event->key_code;
    }
    return 0;
  }
  std::uint64_t flags(cg::EventRef event) override { return event ? event->flags : 0; }
  // Raw key and button events carry no pointer position; gestures do.
  cg::Location location(cg::EventRef event) override { return event ? event->location : cg::Location{}; }
  std::optional<cg::GestureEvent> gesture_event(cg::EventRef event) override {
    return event ? event->appkit : std::nullopt;
  }
  std::uint32_t pressed_mouse_buttons() override { return session_->buttons(); }

 private:
  std::uint64_t id_of(const cg::MachPortRef& port) const {
    const auto* p = dynamic_cast<const Port*>(port.get());
    return p != nullptr && p->session.lock() == session_ ? p->id : 0;
  }
  std::uint64_t id_of(const cg::TapRunLoopSourceRef& source) const {
    const auto* s = dynamic_cast<const Source*>(source.get());
    return s == nullptr ? 0 : id_of(s->port);
  }

  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<cg::EventTaps> event_taps(std::shared_ptr<InputConnection> connection,
                                          std::shared_ptr<Keyboard> keyboard) {
  if (!connection->xi_opcode()) return nullptr;
  auto session = std::make_shared<Session>(std::move(connection), std::move(keyboard));
  session->start();
  return std::make_unique<Taps>(std::move(session));
}

}  // namespace platform::x11
