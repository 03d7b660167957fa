// The engine's X11 hot keys on a real X server (an Xvfb of the test's own), typed on with
// xdotool as a person would: grabbed shortcuts reach the handler chain with their ids
// whatever locks are on, a hold ends with its release, a key another client holds is in use,
// and no grab outlives its registration, a keymap change or the service.
#include <gpu_test/xtest.hpp>

#include <platform/carbon_events.hpp>
#include <platform/main_queue.hpp>
#include <platform/x11_input.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace x11_hotkeys_test {
namespace {

namespace carbon = platform::carbon;

constexpr carbon::FourCharCode SIGNATURE = carbon::four_char_code("TEST");
constexpr std::uint32_t KEY_2 = 0x13, KEY_3 = 0x14, KEY_A = 0x00, KEY_LEFT = 0x7B;

struct Seen {
  carbon::EventManager* events = nullptr;
  std::vector<std::uint32_t> ids;
};

carbon::OSStatus handler(carbon::EventHandlerCallRef, carbon::EventRef event, void* user_data) {
  auto* seen = static_cast<Seen*>(user_data);
  carbon::EventHotKeyID id;
  std::size_t size = 0;
  if (seen->events->get_event_parameter(event, carbon::PARAM_DIRECT_OBJECT, carbon::TYPE_EVENT_HOT_KEY_ID, sizeof id,
                                        &size, &id) != carbon::NO_ERR ||
      id.signature != SIGNATURE)
    return carbon::EVENT_NOT_HANDLED;
  seen->ids.push_back(id.id);
  return carbon::NO_ERR;
}

// Runs the main queue until `done` holds or five seconds passed.
bool pump_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    platform::main_queue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int run(const std::string& command) { return std::system(command.c_str()); }

int refused_grabs = 0;
int count_bad_access(::Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) ++refused_grabs;
  return 0;
}

class X11HotKeys : public gpu_test::XvfbClient {
 protected:
  void SetUp() override {
    XvfbClient::SetUp();
    auto opened = platform::x11::open_input_services();
    ASSERT_TRUE(opened);
    services_ = std::move(*opened);
    seen_.events = services_->hotkeys.get();
    const carbon::EventTypeSpec type{carbon::EVENT_CLASS_KEYBOARD, carbon::EVENT_HOT_KEY_PRESSED};
    ASSERT_EQ(services_->hotkeys->install_event_handler(&handler, std::span(&type, 1), &seen_, &handler_),
              carbon::NO_ERR);
  }
  void TearDown() override {
    services_.reset();
    XvfbClient::TearDown();
  }
  carbon::OSStatus add(std::uint32_t key, std::uint32_t mods, std::uint32_t id, carbon::EventHotKeyRef* ref = nullptr) {
    carbon::EventHotKeyRef out = 0;
    const auto status = services_->hotkeys->register_event_hot_key(key, mods, {SIGNATURE, id}, 0, &out);
    if (ref) *ref = out;
    return status;
  }
  // Grabs the key on the root from the test's own client for every lock combination; the
  // number of them the server refused.
  int grab_from_test_client(KeySym sym, unsigned mods) {
    refused_grabs = 0;
    auto old = XSetErrorHandler(&count_bad_access);
    const KeyCode code = XKeysymToKeycode(d_, sym);
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XGrabKey(d_, code, mods | locks, DefaultRootWindow(d_), True, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
    XUngrabKey(d_, code, AnyModifier, DefaultRootWindow(d_));
    XSync(d_, False);
    XSetErrorHandler(old);
    return refused_grabs;
  }
  bool keyboard_free() {
    const int status = XGrabKeyboard(d_, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(d_, CurrentTime);
    XSync(d_, False);
    return status == GrabSuccess;
  }
  unsigned lock_state() {
    Window root, child;
    int x, y, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &x, &y, &wx, &wy, &mask);
    return mask & (LockMask | Mod2Mask);
  }

  std::optional<platform::x11::InputServices> services_;
  Seen seen_;
  carbon::EventHandlerRef handler_ = 0;
};

TEST_F(X11HotKeys, GrabbedShortcutsFireWithTheirIdsWhateverLocksAreOn) {
  ASSERT_EQ(add(KEY_2, carbon::OPTION_KEY, 7), carbon::NO_ERR);
  ASSERT_EQ(add(KEY_A, carbon::OPTION_KEY | carbon::SHIFT_KEY, 8), carbon::NO_ERR);
  // The same combination twice is refused, as the event manager does.
  EXPECT_EQ(add(KEY_2, carbon::OPTION_KEY, 9), carbon::EVENT_HOT_KEY_EXISTS);

  // A plain 2 and ctrl+2 are not ours and never reach the handler.
  ASSERT_EQ(run("xdotool key 2 ctrl+2 alt+2"), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.ids.size() >= 1; }));
  ASSERT_EQ(run("xdotool key Caps_Lock Num_Lock"), 0);
  ASSERT_EQ(lock_state(), unsigned(LockMask | Mod2Mask));
  ASSERT_EQ(run("xdotool key alt+2 alt+shift+a"), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.ids.size() >= 3; }));
  EXPECT_EQ(seen_.ids, (std::vector<std::uint32_t>{7, 7, 8}));

  // Held: the grab holds the keyboard, and the server's repeats are no new presses; the
  // release ends the hold.
  seen_.ids.clear();
  ASSERT_EQ(run("xdotool keydown alt keydown 2"), 0);
  ASSERT_TRUE(pump_until([&] { return !seen_.ids.empty(); }));
  EXPECT_FALSE(keyboard_free());
  ASSERT_EQ(run("xdotool keydown 2 keydown 2"), 0);
  ASSERT_EQ(run("xdotool keyup 2 keyup alt"), 0);
  EXPECT_TRUE(pump_until([&] { return keyboard_free(); }));
  ASSERT_EQ(run("xdotool key alt+2"), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.ids.size() >= 2; }));
  EXPECT_EQ(seen_.ids, (std::vector<std::uint32_t>{7, 7}));
}

TEST_F(X11HotKeys, AKeyAnotherClientHoldsIsInUseAndNoGrabOutlivesItsOwner) {
  // The test's client holds alt+3 with no locks on.
  const KeyCode three = XKeysymToKeycode(d_, XK_3);
  XGrabKey(d_, three, Mod1Mask, DefaultRootWindow(d_), True, GrabModeAsync, GrabModeAsync);
  XSync(d_, False);
  EXPECT_EQ(add(KEY_3, carbon::OPTION_KEY, 1), carbon::EVENT_HOT_KEY_EXISTS);
  XUngrabKey(d_, three, Mod1Mask, DefaultRootWindow(d_));
  XSync(d_, False);
  // None of the lock combinations it did get stayed behind.
  EXPECT_EQ(grab_from_test_client(XK_3, Mod1Mask), 0);

  // The others still register; a key this keyboard lacks, or a modifier it lacks, cannot.
  carbon::EventHotKeyRef two = 0;
  ASSERT_EQ(add(KEY_2, carbon::OPTION_KEY, 2, &two), carbon::NO_ERR);
  EXPECT_EQ(add(0x34, carbon::OPTION_KEY, 3), carbon::EVENT_HOT_KEY_INVALID);
  EXPECT_EQ(grab_from_test_client(XK_2, Mod1Mask), 4);

  // Unregistered (a pause): every combination is free again.
  EXPECT_EQ(services_->hotkeys->unregister_event_hot_key(two), carbon::NO_ERR);
  EXPECT_EQ(grab_from_test_client(XK_2, Mod1Mask), 0);
  EXPECT_EQ(services_->hotkeys->unregister_event_hot_key(two), carbon::EVENT_HOT_KEY_INVALID);

  // Registered again and the service dropped (a quit): free again.
  ASSERT_EQ(add(KEY_2, carbon::OPTION_KEY, 2), carbon::NO_ERR);
  EXPECT_EQ(grab_from_test_client(XK_2, Mod1Mask), 4);
  services_.reset();
  EXPECT_EQ(grab_from_test_client(XK_2, Mod1Mask), 0);
}

TEST_F(X11HotKeys, AKeymapWithOtherKeycodesMovesTheGrabs) {
  ASSERT_EQ(add(KEY_LEFT, carbon::OPTION_KEY, 4), carbon::NO_ERR);
  const KeyCode before = XKeysymToKeycode(d_, XK_Left);
  // Another keycode set numbers the arrows differently.
  ASSERT_EQ(run("setxkbmap -keycodes xfree86 -layout us"), 0);
  // A client that connects now reads the new numbering.
  const auto fresh_keycode = [] {
    ::Display* d = XOpenDisplay(nullptr);
    const KeyCode code = d ? XKeysymToKeycode(d, XK_Left) : 0;
    if (d) XCloseDisplay(d);
    return code;
  };
  ASSERT_TRUE(pump_until([&] { return fresh_keycode() != before; }));
  XCloseDisplay(d_);
  d_ = XOpenDisplay(nullptr);
  ASSERT_TRUE(d_);
  // The old keycode is given back, the new one is grabbed.
  EXPECT_TRUE(pump_until([&] { return grab_from_test_client(XK_Left, Mod1Mask) == 4; }));
  ASSERT_EQ(run("xdotool key alt+Left"), 0);
  ASSERT_TRUE(pump_until([&] { return !seen_.ids.empty(); }));
  EXPECT_EQ(seen_.ids, (std::vector<std::uint32_t>{4}));
  refused_grabs = 0;
  auto old = XSetErrorHandler(&count_bad_access);
  XGrabKey(d_, before, Mod1Mask, DefaultRootWindow(d_), True, GrabModeAsync, GrabModeAsync);
  XSync(d_, False);
  XSetErrorHandler(old);
  EXPECT_EQ(refused_grabs, 0);
}

TEST_F(X11HotKeys, TheSameKeymapLoadedAgainKeepsEveryGrab) {
  ASSERT_EQ(add(KEY_LEFT, carbon::OPTION_KEY, 4), carbon::NO_ERR);
  ASSERT_EQ(add(KEY_2, carbon::OPTION_KEY | carbon::SHIFT_KEY, 5), carbon::NO_ERR);
  // A synthetic key switches the server to its own keyboard, which tells of a new keymap too.
  ASSERT_EQ(run("setxkbmap -layout us && xdotool key alt+Left"), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.ids.size() >= 1; }));
  ASSERT_EQ(run("xdotool key alt+shift+2"), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.ids.size() >= 2; }));
  EXPECT_EQ(seen_.ids, (std::vector<std::uint32_t>{4, 5}));
  // Still ours in every lock combination.
  EXPECT_EQ(grab_from_test_client(XK_Left, Mod1Mask), 4);
  EXPECT_EQ(grab_from_test_client(XK_2, Mod1Mask | ShiftMask), 4);
}

}  // namespace
}  // namespace x11_hotkeys_test
