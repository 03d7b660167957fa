#include <veda/host/shortcuts/backend.hpp>

#include <platform/sim/hotkeys.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace shortcut_backend_test_cases {

using veda::shortcuts::ShortcutId;
using veda::shortcuts::parse::Shortcut;
namespace macos = veda::shortcuts::macos;
namespace carbon = platform::carbon;

Shortcut chord(std::string_view text) { return *Shortcut::from_str(text); }

struct Presses {
  std::vector<ShortcutId> ids;
  veda::shortcuts::Sink sink() {
    return std::make_shared<const std::function<void(ShortcutId, std::optional<std::string>)>>(
        [this](ShortcutId id, std::optional<std::string>) { ids.push_back(id); });
  }
};

TEST(ShortcutParse, TextsAndFailures) {
  struct Case {
    std::string_view text;
    std::string_view canonical;  // empty: fails
  };
  const Case cases[] = {
      {" Cmd + Shift + A ", "shift+super+a"}, {"Shift+Cmd+D", "shift+super+d"}, {"mod+cmd+k", "super+k"},
      {"cmd+plus", "super+equal"},           {"ctrl+numpadenter", "ctrl+enter"}, {"alt+spacebar", "alt+space"},
      {"cmd+keyq", "super+q"},               {"cmd+digit7", "super+7"},          {"ctrl+'", "ctrl+quote"},
      {"ctrl+=", "ctrl+equal"},              {"ctrl+control+k", ""},             {"cmd+command+k", ""},
      {"a+cmd", ""},                         {"cmd+a+b", ""},                    {"cmd", ""},
      {"", ""},                              {"cmd+", ""},                       {"cmd++", ""},
      {"cmd+key5", ""},                      {"cmd+digitx", ""},                 {"cmd+menu", ""},
      {"cmd+prtsc", ""},                     {"cmd+break", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = Shortcut::from_str(c.text);
    if (c.canonical.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), "invalid accelerator: " + std::string(c.text));
    } else {
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(parsed->to_string(), c.canonical);
      EXPECT_EQ(Shortcut::from_str(parsed->to_string()), parsed);
    }
  }
  EXPECT_EQ(chord("ctrl+alt+shift+cmd+left").menu_keycaps(), (std::vector<std::string>{"⌃", "⌥", "⇧", "⌘", "←"}));
  EXPECT_EQ(chord("cmd+f13").menu_keycaps(), (std::vector<std::string>{"⌘", "F13"}));
  EXPECT_EQ(chord("cmd+space").menu_keycaps(), (std::vector<std::string>{"⌘", "Space"}));
}

TEST(HotKeyBackend, KeyCodes) {
  EXPECT_EQ(macos::keycode("a"), 0);
  EXPECT_EQ(macos::keycode("z"), 6);
  EXPECT_EQ(macos::keycode("f20"), 90);
  EXPECT_EQ(macos::keycode("escape"), 53);
  EXPECT_EQ(macos::keycode("backquote"), 50);
  for (const auto* none : {"f21", "f22", "f23", "f24"}) EXPECT_EQ(macos::keycode(none), std::nullopt) << none;
  // Every other key of the table has a code.
  for (std::uint8_t k = 0; k < veda::shortcuts::parse::KEY_COUNT; ++k) {
    const Shortcut s{k, 0};
    const auto name = veda::shortcuts::parse::key_name(s.key);
    if (name == "f21" || name == "f22" || name == "f23" || name == "f24") continue;
    EXPECT_TRUE(macos::keycode(name)) << name;
  }
}

TEST(HotKeyBackend, RequiresTheMainThread) {
  platform::sim::EventManager events;
  Presses presses;
  std::string message;
  std::thread([&] {
    auto made = veda::shortcuts::backend(&events, presses.sink());
    message = made ? "made" : made.error().message();
  }).join();
  EXPECT_EQ(message, "shortcut backend: Carbon requires the main thread");
  EXPECT_EQ(events.handler_count(), 0u);
  EXPECT_EQ(veda::shortcuts::backend(nullptr, presses.sink()).error().message(),
            "global shortcuts are unsupported in this desktop session");
}

TEST(HotKeyBackend, RegistersPressesAndReleases) {
  platform::sim::EventManager events;
  Presses presses;
  auto native = macos::Native::make(events, presses.sink());
  ASSERT_TRUE(native);
  auto& backend = **native;

  EXPECT_EQ(backend.register_shortcut(1, chord("cmd+f21")).error().message(), "invalid accelerator: super+f21");
  EXPECT_TRUE(backend.register_shortcut(2, chord("cmd+f20")));
  ASSERT_TRUE(backend.register_shortcut(3, chord("ctrl+shift+a")));
  // The chord is held exclusively by another application.
  events.refuse(macos::keycode("b").value(), carbon::CMD_KEY, carbon::EVENT_HOT_KEY_EXISTS);
  EXPECT_EQ(backend.register_shortcut(4, chord("cmd+b")).error().message(), "shortcut is already registered");
  events.refuse(macos::keycode("c").value(), carbon::CMD_KEY, -25);
  EXPECT_EQ(backend.register_shortcut(5, chord("cmd+c")).error().message(), "shortcut backend: native status -25");

  const auto hot = events.hotkeys();
  ASSERT_EQ(hot.size(), 2u);
  EXPECT_EQ(hot[1].modifiers, carbon::CONTROL_KEY | carbon::SHIFT_KEY);
  EXPECT_EQ(hot[1].id.signature, macos::SIGNATURE);
  EXPECT_EQ(hot[1].id.id, 3u);

  ASSERT_TRUE(events.press(0, carbon::CONTROL_KEY | carbon::SHIFT_KEY));
  EXPECT_EQ(presses.ids, std::vector<ShortcutId>{3});

  EXPECT_TRUE(backend.unregister(3));
  EXPECT_EQ(backend.unregister(3).error().message(), "unknown shortcut registration");

  native->reset();  // the drop releases every hot key and the handler
  EXPECT_TRUE(events.hotkeys().empty());
  EXPECT_EQ(events.handler_count(), 0u);
  std::uint64_t ref = 0;
  EXPECT_EQ(events.register_event_hot_key(90, carbon::CMD_KEY, {1, 1}, 0, &ref), carbon::NO_ERR);
}

TEST(HotKeyBackend, ForeignSignaturesPassOn) {
  platform::sim::EventManager events;
  int foreign = 0;
  const carbon::EventTypeSpec types[] = {{carbon::EVENT_CLASS_KEYBOARD, carbon::EVENT_HOT_KEY_PRESSED}};
  carbon::EventHandlerRef other = 0;
  events.install_event_handler(
      [](carbon::EventHandlerCallRef, carbon::EventRef, void* data) {
        ++*static_cast<int*>(data);
        return carbon::NO_ERR;
      },
      types, &foreign, &other);
  Presses presses;
  auto native = macos::Native::make(events, presses.sink());
  ASSERT_TRUE(native);
  ASSERT_TRUE((*native)->register_shortcut(7, chord("cmd+k")));

  const auto d = events.dispatch(platform::sim::EventManager::hot_key_event({carbon::four_char_code("othr"), 7}));
  EXPECT_EQ(d.handlers_called, 2u);
  EXPECT_EQ(foreign, 1);
  // An id the backend does not hold passes on too.
  events.dispatch(platform::sim::EventManager::hot_key_event({macos::SIGNATURE, 99}));
  EXPECT_EQ(foreign, 2);
  EXPECT_TRUE(presses.ids.empty());
}

}  // namespace shortcut_backend_test_cases
