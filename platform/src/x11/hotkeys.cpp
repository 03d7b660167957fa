#include "hotkeys.hpp"

#include "input_connection.hpp"
#include "layouts.hpp"

#include <platform/main_loop.hpp>
#include <platform/main_queue.hpp>
#include <platform/sim/hotkeys.hpp>

#include <base/trace.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace platform::x11 {
namespace {

using carbon::OSStatus;

constexpr std::uint8_t BAD_ACCESS = 10;

struct Registration {
  std::uint32_t key_code = 0;
  std::uint32_t modifiers = 0;
  carbon::EventHotKeyID id;
  // What is grabbed now; keycode 0: nothing.
  std::uint8_t keycode = 0;
  std::uint16_t mods = 0;
  std::vector<std::uint16_t> locks;
};

// Shared with the reader thread and with work queued for the main thread, which may run
// after the service is gone.
struct State : std::enable_shared_from_this<State> {
  std::shared_ptr<InputConnection> connection;
  std::shared_ptr<Keyboard> keyboard;
  std::uint64_t listener = 0;

  std::mutex mutex;  // the registrations, the held keys and the grabbed keymap
  std::map<carbon::EventHotKeyRef, Registration> registrations;
  std::set<std::uint8_t> held;
  std::uint64_t grabbed_generation = 0;
  std::uint16_t lock_mask = 0;

  // Main thread only.
  sim::EventManager chain;
  carbon::EventHotKeyRef next_ref = 1;

  xcb_connection_t* xcb() const { return connection->xcb(); }

  void ungrab(Registration& r) {
    if (r.keycode == 0) return;
    for (std::uint16_t lock : r.locks)
      xcb_ungrab_key(xcb(), r.keycode, connection->root(), static_cast<std::uint16_t>(r.mods | lock));
    r.keycode = 0;
    r.locks.clear();
  }

  // Where a registration's key sits in a keymap: its keycode, modifiers and the lock
  // combinations to grab it with; none when the keymap has no such key or modifier.
  struct Place {
    std::uint8_t keycode;
    std::uint16_t mods;
    std::vector<std::uint16_t> locks;
  };
  static std::optional<Place> place_of(const Registration& r, const KeyboardInfo& info) {
    const std::uint8_t keycode = r.key_code < MAC_KEY_COUNT ? info.keys.x_of[r.key_code] : 0;
    const auto mods = x_modifiers(r.modifiers, info.modifiers);
    if (keycode == 0 || !mods) return std::nullopt;
    return Place{keycode, *mods, lock_combinations(info.modifiers, *mods)};
  }

  // Grabs the registration's key for every lock combination, or none of them.
  OSStatus grab(Registration& r, const KeyboardInfo& info) {
    const auto place = place_of(r, info);
    if (!place) return carbon::EVENT_HOT_KEY_INVALID;
    const auto& [keycode, mods, locks] = *place;
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t lock : locks)
      cookies.push_back(xcb_grab_key_checked(xcb(), 1, connection->root(), static_cast<std::uint16_t>(mods | lock),
                                             keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false, failed = false;
    for (const auto& cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(xcb(), cookie)) {
        (error->error_code == BAD_ACCESS ? refused : failed) = true;
        std::free(error);
      }
    }
    r.keycode = keycode;
    r.mods = mods;
    r.locks = locks;
    if (!refused && !failed) return carbon::NO_ERR;
    // Another client holds one of the combinations: give back the ones we got.
    ungrab(r);
    sync();
    return refused ? carbon::EVENT_HOT_KEY_EXISTS : carbon::EVENT_HOT_KEY_INVALID;
  }

  // The server has handled every request sent before, so another client sees the change.
  void sync() {
    ReplyPtr<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(xcb(), xcb_get_input_focus(xcb()), nullptr));
  }

  // Reader thread.
  void event(const xcb_generic_event_t& e) {
    const std::uint8_t type = e.response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(e);
    if (key.event != connection->root()) return;
    std::optional<carbon::EventHotKeyID> fired;
    {
      std::lock_guard lock(mutex);
      if (type == XCB_KEY_RELEASE) {
        held.erase(key.detail);
        return;
      }
      const auto mods = static_cast<std::uint16_t>(key.state & 0xFF & ~lock_mask);
      for (const auto& [ref, r] : registrations)
        if (r.keycode == key.detail && r.mods == mods) fired = r.id;
      // A press of a key that is still down is the server's repeat: one hot-key event per hold.
      if (!fired || !held.insert(key.detail).second) return;
    }
    base::trace::mark("hotkey: key grabbed");
    struct Work {
      std::weak_ptr<State> state;
      carbon::EventHotKeyID id;
    };
    main_queue::submit(new Work{weak_from_this(), *fired}, [](void* context) {
      std::unique_ptr<Work> work(static_cast<Work*>(context));
      if (auto s = work->state.lock()) (void)s->chain.dispatch(sim::EventManager::hot_key_event(work->id));
    });
    main_loop::wake();
  }

  // Main thread: after a keymap change every key is grabbed again where it now sits; one that
  // cannot be keeps no grab at all. A keymap that leaves a key where it was (another keyboard
  // of the same layout taking over, as at the first synthetic key press) leaves its grab.
  void regrab() {
    auto info = keyboard->current();
    if (!info) return;
    std::lock_guard lock(mutex);
    if (info->keymap_generation == grabbed_generation) return;
    grabbed_generation = info->keymap_generation;
    lock_mask = info->modifiers.locks();
    const auto stays = [&](const Registration& r) {
      const auto place = place_of(r, *info);
      return place && place->keycode == r.keycode && place->mods == r.mods && place->locks == r.locks;
    };
    std::vector<Registration*> moved;
    for (auto& [ref, r] : registrations)
      if (!stays(r)) moved.push_back(&r);
    if (moved.empty()) return;
    for (Registration* r : moved) ungrab(*r);
    for (Registration* r : moved) (void)grab(*r, *info);
    held.clear();
    sync();
  }
};

class HotKeys final : public carbon::EventManager {
 public:
  HotKeys(std::shared_ptr<InputConnection> connection, std::shared_ptr<Keyboard> keyboard)
      : state_(std::make_shared<State>()) {
    state_->connection = std::move(connection);
    state_->keyboard = std::move(keyboard);
    State* raw = state_.get();
    state_->listener = state_->connection->listen([raw](const xcb_generic_event_t& e) { raw->event(e); });
    std::weak_ptr<State> weak = state_;
    state_->keyboard->on_keymap_change([weak] {
      main_queue::submit(new std::weak_ptr<State>(weak), [](void* context) {
        std::unique_ptr<std::weak_ptr<State>> w(static_cast<std::weak_ptr<State>*>(context));
        if (auto s = w->lock()) s->regrab();
      });
      main_loop::wake();
    });
    if (auto info = state_->keyboard->current()) {
      state_->grabbed_generation = info->keymap_generation;
      state_->lock_mask = info->modifiers.locks();
    }
  }
  ~HotKeys() override {
    state_->keyboard->on_keymap_change(nullptr);
    state_->connection->unlisten(state_->listener);
    std::lock_guard lock(state_->mutex);
    for (auto& [ref, r] : state_->registrations) state_->ungrab(r);
    state_->registrations.clear();
    state_->sync();
  }
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  OSStatus install_event_handler(carbon::EventHandlerProc handler, std::span<const carbon::EventTypeSpec> types,
                                 void* user_data, carbon::EventHandlerRef* out) override {
    return state_->chain.install_event_handler(handler, types, user_data, out);
  }
  OSStatus remove_event_handler(carbon::EventHandlerRef handler) override {
    return state_->chain.remove_event_handler(handler);
  }
  OSStatus get_event_parameter(carbon::EventRef event, carbon::FourCharCode name, carbon::FourCharCode type,
                               std::size_t size, std::size_t* actual_size, void* data) override {
    return state_->chain.get_event_parameter(event, name, type, size, actual_size, data);
  }

  OSStatus register_event_hot_key(std::uint32_t key_code, std::uint32_t modifiers, carbon::EventHotKeyID id,
                                  std::uint32_t, carbon::EventHotKeyRef* out) override {
    if (out == nullptr) return carbon::PARAM_ERR;
    auto info = state_->keyboard->current();
    std::lock_guard lock(state_->mutex);
    for (const auto& [ref, r] : state_->registrations)
      if (r.key_code == key_code && r.modifiers == modifiers) return carbon::EVENT_HOT_KEY_EXISTS;
    if (!info || !state_->connection->alive()) return carbon::EVENT_HOT_KEY_INVALID;
    Registration r{key_code, modifiers, id, 0, 0, {}};
    const OSStatus status = state_->grab(r, *info);
    if (status != carbon::NO_ERR) return status;
    const carbon::EventHotKeyRef ref = state_->next_ref++;
    state_->registrations.emplace(ref, std::move(r));
    *out = ref;
    return carbon::NO_ERR;
  }

  OSStatus unregister_event_hot_key(carbon::EventHotKeyRef hotkey) override {
    std::lock_guard lock(state_->mutex);
    auto it = state_->registrations.find(hotkey);
    if (it == state_->registrations.end()) return carbon::EVENT_HOT_KEY_INVALID;
    state_->held.erase(it->second.keycode);
    state_->ungrab(it->second);
    state_->registrations.erase(it);
    state_->sync();
    return carbon::NO_ERR;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<carbon::EventManager> hot_keys(std::shared_ptr<InputConnection> connection,
                                               std::shared_ptr<Keyboard> keyboard) {
  return std::make_unique<HotKeys>(std::move(connection), std::move(keyboard));
}

}  // namespace platform::x11
