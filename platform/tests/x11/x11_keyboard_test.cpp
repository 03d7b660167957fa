// The X11 key tap and layouts on a real X server (an Xvfb of the test's own): XTest key
// presses reach a listen-only tap on the main queue with their virtual key codes, modifier
// flags and repeat mark, and the current XKB layout translates keys as the server types them.
#include <gpu_test/xtest.hpp>

#include <platform/input.hpp>
#include <platform/main_queue.hpp>
#include <platform/ui/x11_keyboard.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cg = platform::cg;
namespace tis = platform::tis;

struct Seen {
  cg::EventTypeCode type;
  std::int64_t code;
  std::uint64_t flags;
  std::int64_t repeat;
  bool operator==(const Seen&) const = default;
};

struct Record {
  cg::EventTaps* taps = nullptr;
  std::vector<Seen> seen;
  std::thread::id thread;
};

cg::EventRef record(cg::TapProxy, cg::EventTypeCode type, cg::EventRef event, void* context) {
  auto* r = static_cast<Record*>(context);
  r->thread = std::this_thread::get_id();
  const std::uint64_t mods = r->taps->flags(event) &
                             (cg::FLAG_MASK_SHIFT | cg::FLAG_MASK_CONTROL | cg::FLAG_MASK_ALTERNATE | cg::FLAG_MASK_COMMAND);
  r->seen.push_back({type, r->taps->integer_value_field(event, cg::EventField::KeyboardEventKeycode), mods,
                     r->taps->integer_value_field(event, cg::EventField::KeyboardEventAutorepeat)});
  return event;
}

// Runs the main queue until `count` events arrived or two seconds passed.
void pump_until(const Record& r, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (r.seen.size() < count && std::chrono::steady_clock::now() < until) {
    platform::main_queue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using X11Keyboard = gpu_test::XvfbClient;

constexpr cg::EventMask KEYS = cg::event_mask_bit(cg::EVENT_KEY_DOWN) | cg::event_mask_bit(cg::EVENT_KEY_UP);
constexpr cg::EventTypeCode DOWN = cg::EVENT_KEY_DOWN;
constexpr cg::EventTypeCode UP = cg::EVENT_KEY_UP;
constexpr std::uint64_t ALT = cg::FLAG_MASK_ALTERNATE;

TEST_F(X11Keyboard, KeyPressesReachAListenOnlyTapWithCodesFlagsAndRepeats) {
  auto taps = platform::ui::x11::open_event_taps();
  ASSERT_TRUE(taps);
  // Only listen-only key taps can be made.
  Record none;
  EXPECT_FALSE(taps->tap_create(cg::TapLocation::Session, cg::TapPlacement::TailAppend, cg::TapOptions::Default, KEYS,
                                &record, &none));
  EXPECT_FALSE(taps->tap_create(cg::TapLocation::Session, cg::TapPlacement::TailAppend, cg::TapOptions::ListenOnly,
                                KEYS | cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DOWN), &record, &none));
  EXPECT_FALSE(taps->tap_create(cg::TapLocation::Session, cg::TapPlacement::TailAppend, cg::TapOptions::ListenOnly,
                                KEYS, nullptr, &none));

  Record r;
  r.taps = taps.get();
  auto port = taps->tap_create(cg::TapLocation::Session, cg::TapPlacement::TailAppend, cg::TapOptions::ListenOnly,
                               KEYS, &record, &r);
  ASSERT_TRUE(port);
  auto source = taps->create_run_loop_source(port);
  ASSERT_TRUE(source);
  ASSERT_TRUE(taps->main_run_loop_available());
  taps->add_to_main_run_loop(source);
  taps->tap_enable(port, true);

  // Option+2 with the 2 pressed twice (the second is the server's repeat), then
  // Command+Control+Shift+A.
  key(XK_Alt_L, true);
  key(XK_2, true);
  key(XK_2, true);
  key(XK_2, false);
  key(XK_Alt_L, false);
  key(XK_Super_L, true);
  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  key(XK_a, true);
  key(XK_a, false);
  key(XK_Shift_L, false);
  key(XK_Control_L, false);
  key(XK_Super_L, false);
  XSync(d_, False);
  constexpr std::uint64_t CCS = cg::FLAG_MASK_COMMAND | cg::FLAG_MASK_CONTROL | cg::FLAG_MASK_SHIFT;
  // The modifier keys themselves only change the flags, as they never type.
  const std::vector<Seen> want = {
      {DOWN, 0x13, ALT, 0},
      {DOWN, 0x13, ALT, 1},
      {UP, 0x13, ALT, 0},
      {DOWN, 0x00, CCS, 0},
      {UP, 0x00, CCS, 0},
  };
  // Nothing reaches the tap outside the main queue's turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(r.seen.empty());
  pump_until(r, want.size());
  EXPECT_EQ(r.seen, want);
  EXPECT_EQ(r.thread, std::this_thread::get_id());

  // Switched off, then removed: later presses reach nothing.
  const std::size_t before = r.seen.size();
  taps->tap_enable(port, false);
  key(XK_3, true);
  key(XK_3, false);
  XSync(d_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  platform::main_queue::drain();
  EXPECT_EQ(r.seen.size(), before);
  taps->tap_enable(port, true);
  key(XK_4, true);
  XSync(d_, False);
  pump_until(r, before + 1);
  ASSERT_EQ(r.seen.size(), before + 1);
  EXPECT_EQ(r.seen.back(), (Seen{DOWN, 0x15, 0, 0}));
  taps->remove_from_main_run_loop(source);
  taps->invalidate(port);
  source.reset();
  port.reset();
  key(XK_4, false);
  XSync(d_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  platform::main_queue::drain();
  EXPECT_EQ(r.seen.size(), before + 1);
}

// The text a key types on the layout in force, "" for none.
std::string typed(tis::InputSources& sources, const tis::LayoutData& layout, std::uint16_t key, bool shift,
                  std::uint32_t& dead, std::uint32_t options = 0) {
  const auto r = sources.key_translate(layout, key, tis::KEY_ACTION_DOWN, shift ? tis::MODIFIER_STATE_SHIFT : 0,
                                       sources.keyboard_type(), options, dead, 8);
  EXPECT_EQ(r.status, 0);
  std::string out;
  for (std::uint16_t u : r.units) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

struct Current {
  std::string id;
  std::string ascii_id;
  std::shared_ptr<const tis::LayoutData> layout;
};

Current current(tis::InputSources& sources) {
  Current c;
  const tis::SourceRef layout = sources.copy_current_keyboard_layout_input_source();
  const tis::SourceRef ascii = sources.copy_current_ascii_capable_keyboard_layout_input_source();
  if (layout == 0 || ascii == 0) return c;
  const auto layout_id = sources.input_source_id(layout);
  if (const auto* id = std::get_if<std::string>(&layout_id)) c.id = *id;
  const auto ascii_id = sources.input_source_id(ascii);
  if (const auto* id = std::get_if<std::string>(&ascii_id)) c.ascii_id = *id;
  if (auto data = sources.unicode_key_layout_data(layout)) c.layout = *data;
  sources.release(layout);
  sources.release(ascii);
  return c;
}

// The sources' current layout once `wanted` holds of it; the bound is for a busy machine.
template <class Wanted>
Current current_once(tis::InputSources& sources, const Wanted& wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Current c = current(sources);
  while (!wanted(c) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c = current(sources);
  }
  return c;
}

// Switches the server's layout and waits until the sources report it.
Current switch_layout(tis::InputSources& sources, const std::string& display, const std::string& layouts,
                      const std::string& want_id) {
  const std::string command = "setxkbmap -display " + display + " -layout " + layouts;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return current_once(sources, [&](const Current& c) { return c.id == want_id; });
}

TEST_F(X11Keyboard, TheCurrentLayoutTranslatesKeysAsTheServerTypesThem) {
  auto sources = platform::ui::x11::open_input_sources();
  ASSERT_TRUE(sources);
  struct Case {
    std::uint16_t key;
    bool shift;
    const char* text;
  };
  const auto check = [&](const Current& c, std::initializer_list<Case> cases) {
    ASSERT_TRUE(c.layout);
    for (const Case& k : cases) {
      std::uint32_t dead = 0;
      EXPECT_EQ(typed(*sources, *c.layout, k.key, k.shift, dead), k.text) << c.id << " key " << k.key << " shift "
                                                                         << k.shift;
    }
  };

  // The server's default layout.
  const Current us = current(*sources);
  EXPECT_EQ(us.id, "xkb:us");
  EXPECT_EQ(us.ascii_id, "xkb:us");
  check(us, {{0x00, false, "a"}, {0x00, true, "A"}, {0x13, true, "@"}, {0x10, false, "y"}, {0x31, false, " "},
             {0x2C, false, "/"}, {0x24, false, "\r"}, {0x7A, false, ""}, {200, false, ""}});

  // A German layout: Y and Z change places, Shift+2 types a quote, and the circumflex key is dead.
  const Current de = switch_layout(*sources, display_, "de", "xkb:de");
  EXPECT_EQ(de.id, "xkb:de");
  check(de, {{0x10, false, "z"}, {0x06, false, "y"}, {0x13, true, "\""}, {0x1B, false, "ß"}});
  std::uint32_t dead = 0;
  EXPECT_EQ(typed(*sources, *de.layout, 0x32, false, dead), "");
  EXPECT_NE(dead, 0u);
  EXPECT_EQ(typed(*sources, *de.layout, 0x0E, false, dead), "ê");
  EXPECT_EQ(dead, 0u);
  EXPECT_EQ(typed(*sources, *de.layout, 0x32, false, dead, tis::TRANSLATE_NO_DEAD_KEYS), "^");
  EXPECT_EQ(dead, 0u);

  // Cyrillic first: the letters' layout is the next group that types a to z.
  const Current ru = switch_layout(*sources, display_, "ru,us", "xkb:ru");
  EXPECT_EQ(ru.id, "xkb:ru");
  EXPECT_EQ(ru.ascii_id, "xkb:us");
  check(ru, {{0x00, false, "ф"}});

  // Data that is not this layout's is refused.
  tis::LayoutData other;
  other.bytes = {1, 2, 3};
  std::uint32_t state = 0;
  EXPECT_NE(sources->key_translate(other, 0, tis::KEY_ACTION_DOWN, 0, 40, 0, state, 8).status, 0);
}

// A keymap loaded on its own (xkbcomp) and its names written later, as a tool may do: the
// names read with the new keymap are the old ones, and the later write must still be heard.
TEST_F(X11Keyboard, LayoutNamesWrittenAfterTheKeymapAreRead) {
  auto sources = platform::ui::x11::open_input_sources();
  ASSERT_TRUE(sources);
  ASSERT_EQ(current(*sources).id, "xkb:us");
  const std::string load = "setxkbmap -display " + display_ + " -layout de -print | xkbcomp -w 0 - " + display_;
  ASSERT_EQ(std::system(load.c_str()), 0) << load;
  const auto types_z = [&](const Current& c) {
    std::uint32_t dead = 0;
    return c.layout && typed(*sources, *c.layout, 0x10, false, dead) == "z";
  };
  Current c = current_once(*sources, types_z);
  ASSERT_TRUE(types_z(c)) << "the German keymap was never read";
  EXPECT_EQ(c.id, "xkb:us");

  static constexpr char NAMES[] = "evdev\0pc105\0de\0\0";
  XChangeProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_XKB_RULES_NAMES", False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(NAMES), sizeof NAMES);
  XSync(d_, False);
  c = current_once(*sources, [](const Current& now) { return now.id == "xkb:de"; });
  EXPECT_EQ(c.id, "xkb:de");
}

}  // namespace
