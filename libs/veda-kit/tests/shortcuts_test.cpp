// Shortcut text as buttons and menus print it: parsing, the canonical text and keycaps.
#include <veda/tooling/shortcuts/parse.hpp>

#include <dudo_veru/keys.hpp>
#include <platform/sim/keyboard.hpp>
#include <platform/ui/keys.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using veda::shortcuts::parse::Shortcut;

TEST(Shortcuts, ParseAndPrint) {
  struct Case {
    const char* text;
    const char* printed;  // null: the parse fails
  };
  const Case cases[] = {
      {" Cmd + Shift + A ", "shift+super+a"},
      {"Shift+Cmd+D", "shift+super+d"},
      {"mod+cmd+k", "super+k"},
      {"ctrl+control+k", nullptr},
      {"cmd+command+k", nullptr},
      {"a+cmd", nullptr},
      {"cmd+a+b", nullptr},
      {"cmd", nullptr},
      {"", nullptr},
      {"cmd+", nullptr},
      {"cmd++", nullptr},
      {"cmd+plus", "super+equal"},
      {"ctrl+numpadenter", "ctrl+enter"},
      {"alt+spacebar", "alt+space"},
      {"cmd+keyq", "super+q"},
      {"cmd+digit7", "super+7"},
      {"cmd+key5", nullptr},
      {"cmd+digitx", nullptr},
      {"cmd+menu", nullptr},
      {"cmd+prtsc", nullptr},
      {"cmd+break", nullptr},
      {"ctrl+'", "ctrl+quote"},
      {"ctrl+=", "ctrl+equal"},
      {"opt+ArrowLeft", "alt+left"},
      {"ctrl+alt+shift+super+f24", "ctrl+alt+shift+super+f24"},
      {"primary+esc", "super+escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Shortcut::from_str(c.text);
    if (!c.printed) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), std::string("invalid accelerator: ") + c.text);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->to_string(), c.printed);
    EXPECT_EQ(Shortcut::from_str(parsed->to_string()), parsed);
  }
  // The flag makes "mod" Control.
  EXPECT_EQ(Shortcut::parse_on("mod+k", true)->to_string(), "ctrl+k");
}

TEST(Shortcuts, ErrorTexts) {
  using K = veda::shortcuts::ShortcutError::Kind;
  struct Case {
    K kind;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {K::AlreadyRegistered, "", "shortcut is already registered"},
      {K::Unsupported, "", "global shortcuts are unsupported in this desktop session"},
      {K::InvalidAccelerator, "x", "invalid accelerator: x"},
      {K::AppNotRunning, "", "the shortcut's app is not running"},
      {K::UnknownRegistration, "", "unknown shortcut registration"},
      {K::PermissionDeclined, "", "shortcut permission was declined"},
      {K::Backend, "refused", "shortcut backend: refused"},
  };
  for (const Case& c : cases) EXPECT_EQ((veda::shortcuts::ShortcutError{c.kind, c.text}.message()), c.want);
}

TEST(Shortcuts, RecordedKeys) {
  using platform::ui::Code;
  dudo_veru::keys::Mods shift_cmd;
  shift_cmd.shift = true;
  shift_cmd.cmd = true;
  const auto one = Shortcut::from_physical_key(static_cast<std::uint8_t>(Code::Digit1), shift_cmd);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->menu_keycaps(), (std::vector<std::string>{"⇧", "⌘", "1"}));
  const auto pad = Shortcut::from_physical_key(static_cast<std::uint8_t>(Code::NumpadAdd), shift_cmd);
  ASSERT_FALSE(pad);
  EXPECT_EQ(pad.error().message(), "invalid accelerator: NumpadAdd");
}

TEST(Shortcuts, Keycaps) {
  struct Case {
    const char* text;
    std::vector<std::string> caps;
  };
  const Case cases[] = {
      {"ctrl+alt+shift+cmd+left", {"⌃", "⌥", "⇧", "⌘", "←"}},
      {"cmd+f13", {"⌘", "F13"}},
      {"cmd+space", {"⌘", "Space"}},
      {"cmd+slash", {"⌘", "/"}},
      {"ctrl+enter", {"⌃", "↩"}},
      {"cmd+a", {"⌘", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Shortcut s = *Shortcut::from_str(c.text);
    EXPECT_EQ(s.keycaps(), c.caps);
    EXPECT_EQ(s.menu_keycaps(), c.caps);
  }
}

// A layout whose key 0 (the A key) types "q".
class LayoutKeycaps : public testing::Test {
 protected:
  void SetUp() override {
    auto layout = platform::sim::key_layout_from_text(R"({"keys": {"0": ["q", "Q"], "12": ["a", "A"]}})");
    ASSERT_TRUE(layout);
    inputs.add_source("azerty", {std::string("com.example.azerty"), *layout});
    inputs.select("azerty", "azerty", "azerty");
    veda::shortcuts::parse::set_input_sources(&inputs);
  }
  void TearDown() override { veda::shortcuts::parse::set_input_sources(nullptr); }
  platform::sim::KeyboardInputs inputs;
};

TEST_F(LayoutKeycaps, TheLayoutNamesLettersOnTheMainThreadOnly) {
  const Shortcut a = *Shortcut::from_str("cmd+a");
  EXPECT_EQ(a.keycaps(), (std::vector<std::string>{"⌘", "Q"}));
  EXPECT_EQ(a.menu_keycaps(), (std::vector<std::string>{"⌘", "A"}));
  EXPECT_EQ(inputs.outstanding(), 0u);
  std::vector<std::string> off_main;
  std::thread([&] { off_main = a.keycaps(); }).join();
  EXPECT_EQ(off_main, a.menu_keycaps());
  // Named keys never ask the layout.
  EXPECT_EQ(Shortcut::from_str("cmd+left")->keycaps(), (std::vector<std::string>{"⌘", "←"}));
}

}  // namespace
