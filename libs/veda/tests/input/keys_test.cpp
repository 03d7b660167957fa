// The key table's lookups and the window key mapping.
#include <veda/tooling/input/key_table.hpp>
#include <veda/host/window/keys.hpp>
#include <platform/ui/sdl_keys.hpp>

#include <gtest/gtest.h>

#include <array>

namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using namespace veda::input::key_table;
using platform::ui::Code;
using platform::ui::LogicalKey;
namespace ui = platform::ui;

Key text(std::string_view s) { return Key{Key::Text{dudo_veru::Wiped(s)}}; }

TEST(KeyTable, FunctionKeyNames) {
  struct Case {
    std::string_view s;
    std::optional<std::uint8_t> n;
  };
  const Case cases[] = {{"F1", 1}, {"F24", 24}, {"F9", 9}, {"F10", 10}, {"F0", {}},  {"F25", {}},
                        {"F05", {}}, {"F+5", {}}, {"F", {}}, {"F100", {}}, {"f5", {}}, {"F5x", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(parse_function_key(c.s, 'F'), c.n);
  }
  EXPECT_EQ(parse_function_key("f12", 'f'), 12);
}

TEST(KeyTable, NamesAliasesAndLabels) {
  EXPECT_EQ(named_keys().size(), 18u);
  EXPECT_EQ(named_key_from_str("Escape"), Key{Key::Escape{}});
  EXPECT_EQ(named_key_from_str("Esc"), std::nullopt);
  EXPECT_EQ(named_key_from_str("ArrowLeft"), Key{Key::Left{}});
  EXPECT_EQ(named_key_from_str("Left"), Key{Key::Left{}});
  EXPECT_EQ(named_key_from_str("left"), std::nullopt);
  EXPECT_EQ(named_key_from_str("F5"), Key{Key::Function{5}});
  ASSERT_NE(named_by_alias("esc"), nullptr);
  EXPECT_EQ(named_by_alias("esc")->key, Key{Key::Escape{}});
  EXPECT_EQ(named_by_alias("escape")->key, Key{Key::Escape{}});
  EXPECT_EQ(named_by_alias("Escape"), nullptr);
  EXPECT_EQ(named_by_alias("Return"), nullptr);
  EXPECT_EQ(named_by_alias("return")->aliases[0], "enter");

  struct Label {
    std::string_view word;
    std::optional<std::string> label;
  };
  const Label labels[] = {{"enter", "↩"}, {"insert", "Insert"}, {"space", "Space"}, {"f12", "F12"},
                          {"pgup", "⇞"},   {"menu", "Menu"},     {"a", {}},          {"F12", {}}};
  for (const auto& c : labels) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shortcut_named_label(c.word), c.label);
  }
}

TEST(KeyTable, WindowSystemNames) {
  EXPECT_EQ(key_from_window_system("Space"), text(" "));
  EXPECT_EQ(key_from_window_system("ArrowUp"), Key{Key::Up{}});
  EXPECT_EQ(key_from_window_system("Up"), std::nullopt);
  EXPECT_EQ(key_from_window_system("F24"), Key{Key::Function{24}});
  EXPECT_EQ(key_from_window_system("F25"), std::nullopt);
  EXPECT_EQ(key_from_window_system("Shift"), std::nullopt);
  EXPECT_EQ(key_from_window_system("AudioVolumeUp"), std::nullopt);
  for (const auto& row : named_keys()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(key_from_window_system(row.name), row.key);
  }
}

TEST(KeyTable, ModifiersPunctuationAndKeycaps) {
  EXPECT_EQ(modifier_named("mod"), ChordMod::Primary);
  EXPECT_EQ(modifier_named("opt"), ChordMod::Alt);
  EXPECT_EQ(modifier_named("win"), ChordMod::Super);
  EXPECT_EQ(modifier_named("Shift"), std::nullopt);
  EXPECT_EQ(punctuation_name("\\"), "backslash");
  EXPECT_EQ(punctuation_name("`"), "backquote");
  EXPECT_EQ(punctuation_name("ab"), std::nullopt);
  EXPECT_EQ(punctuation_symbol("bracketright"), "]");
  EXPECT_EQ(punctuation_symbol("]"), std::nullopt);

  EXPECT_EQ(capital_keycap("a"), "A");
  EXPECT_EQ(capital_keycap("é"), "É");
  EXPECT_EQ(capital_keycap("ß"), "ß");
  EXPECT_EQ(capital_keycap("ab"), "ab");
  EXPECT_EQ(capital_keycap("1"), "1");

  const std::array<std::pair<bool, ChordMod>, 4> chord = {
      {{false, ChordMod::Ctrl}, {false, ChordMod::Alt}, {true, ChordMod::Shift}, {true, ChordMod::Super}}};
  EXPECT_EQ(modifier_keycaps(chord, KeycapStyle::Symbols), (std::vector<std::string_view>{"⇧", "⌘"}));
  EXPECT_EQ(modifier_keycaps(chord, KeycapStyle::Words), (std::vector<std::string_view>{"Shift", "Super"}));
  // Primary stands for Command, so its word must not name Control.
  const std::array<std::pair<bool, ChordMod>, 2> primary = {{{true, ChordMod::Primary}, {true, ChordMod::Ctrl}}};
  EXPECT_EQ(modifier_keycaps(primary, KeycapStyle::Symbols), (std::vector<std::string_view>{"⌘", "⌃"}));
  EXPECT_EQ(modifier_keycaps(primary, KeycapStyle::Words), (std::vector<std::string_view>{"Super", "Ctrl"}));
}

ui::KeyEvent character(std::string_view s, std::string_view base, std::optional<std::string_view> typed) {
  ui::KeyEvent e;
  e.logical = LogicalKey::character(s);
  e.without_modifiers = LogicalKey::character(base);
  if (typed) e.text = base::SecretString(*typed);
  return e;
}

TEST(WindowKeys, ModifierBits) {
  EXPECT_EQ(veda::window::keys::map_mods(ui::MOD_COMMAND), (Mods{.cmd = true, .logo = true}));
  EXPECT_EQ(veda::window::keys::map_mods(ui::MOD_SHIFT | ui::MOD_OPTION | ui::MOD_CONTROL),
            (Mods{.shift = true, .alt = true, .ctrl = true}));
  EXPECT_EQ(veda::window::keys::map_mods(1u << 3), Mods{});
}

TEST(WindowKeys, KeyBase) {
  using veda::window::keys::key_base;
  ui::KeyEvent space;
  space.without_modifiers = LogicalKey::named("Space");
  EXPECT_EQ(key_base(space), U' ');
  EXPECT_EQ(key_base(character("A", "a", "A")), U'a');
  EXPECT_EQ(key_base(character("ab", "ab", "ab")), std::nullopt);
  ui::KeyEvent enter;
  enter.without_modifiers = LogicalKey::named("Enter");
  EXPECT_EQ(key_base(enter), std::nullopt);
  ui::KeyEvent dead;
  dead.without_modifiers = LogicalKey::dead_key(U'´');
  EXPECT_EQ(key_base(dead), std::nullopt);
}

TEST(WindowKeys, MapKeyEvent) {
  constexpr std::uint32_t CMD = ui::MOD_COMMAND, SHIFT = ui::MOD_SHIFT, CTRL = ui::MOD_CONTROL,
                          OPT = ui::MOD_OPTION;
  auto named = [](std::string_view n, std::optional<std::string_view> typed = {}) {
    ui::KeyEvent e;
    e.logical = LogicalKey::named(n);
    e.without_modifiers = LogicalKey::named(n);
    if (typed) e.text = base::SecretString(*typed);
    return e;
  };
  auto dead = [](std::optional<std::string_view> typed) {
    ui::KeyEvent e;
    e.logical = LogicalKey::dead_key(U'´');
    e.without_modifiers = LogicalKey::dead_key(U'´');
    if (typed) e.text = base::SecretString(*typed);
    return e;
  };
  auto unidentified = [](Code code, std::string_view base) {
    ui::KeyEvent e;
    e.code = code;
    e.without_modifiers = LogicalKey::character(base);
    return e;
  };
  auto with_all_mods = [](ui::KeyEvent e, std::string_view t) {
    e.text_all_mods = base::SecretString(t);
    return e;
  };
  struct Case {
    const char* what;
    ui::KeyEvent event;
    std::uint32_t bits;
    std::optional<KeyEvent> want;
  };
  const Case cases[] = {
      {"cmd-shift-A lowers to a command", character("A", "a", "A"), CMD | SHIFT,
       KeyEvent{Key{Key::Command{U'a'}}, Mods{.shift = true, .cmd = true, .logo = true}}},
      {"cmd-space types a space", named("Space", " "), CMD, KeyEvent{text(" "), Mods{.cmd = true, .logo = true}}},
      {"cmd with a text of two characters", character("ab", "ab", "ab"), CMD,
       KeyEvent{text("ab"), Mods{.cmd = true, .logo = true}}},
      {"cmd-é stays é", character("É", "é", "É"), CMD | SHIFT,
       KeyEvent{Key{Key::Command{U'É'}}, Mods{.shift = true, .cmd = true, .logo = true}}},
      {"ctrl keeps the logical string", character("a", "a", "\x01"), CTRL, KeyEvent{text("a"), Mods{.ctrl = true}}},
      {"ctrl ignores printable text too", character("a", "a", "b"), CTRL, KeyEvent{text("a"), Mods{.ctrl = true}}},
      {"plain text overrides the logical string", character("a", "a", "å"), OPT,
       KeyEvent{text("å"), Mods{.alt = true}}},
      {"unprintable text falls back to the all-mods text",
       with_all_mods(character("a", "a", "\x7f"), "ä"), 0, KeyEvent{text("ä"), Mods{}}},
      {"option dead key types its composed text", dead("´"), OPT, KeyEvent{text("´"), Mods{.alt = true}}},
      {"dead key with control gives nothing", dead("´"), OPT | CTRL, std::nullopt},
      {"dead key with command gives nothing", dead("´"), CMD, std::nullopt},
      {"dead key without text gives nothing", dead(std::nullopt), 0, std::nullopt},
      {"named enter", named("Enter", "\r"), SHIFT, KeyEvent{Key{Key::Enter{}}, Mods{.shift = true}}},
      {"function key", named("F5"), 0, KeyEvent{Key{Key::Function{5}}, Mods{}}},
      {"a bare modifier gives nothing", named("Shift"), SHIFT, std::nullopt},
      {"unidentified pause", unidentified(Code::Pause, ""), 0, KeyEvent{Key{Key::Pause{}}, Mods{}}},
      {"unidentified without cmd or ctrl", unidentified(Code::KeyQ, "q"), SHIFT, std::nullopt},
      {"unidentified cmd-Q lowers", unidentified(Code::KeyQ, "Q"), CMD,
       KeyEvent{Key{Key::Command{U'q'}}, Mods{.cmd = true, .logo = true}}},
      {"unidentified ctrl types its base", unidentified(Code::KeyQ, "q"), CTRL, KeyEvent{text("q"), Mods{.ctrl = true}}},
      {"unidentified ctrl on a space", unidentified(Code::Space, " "), CTRL, std::nullopt},
      {"unidentified ctrl on a C1 control", unidentified(Code::KeyQ, "\u0085"), CTRL, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(veda::window::keys::map_key_event(c.event, c.bits), c.want);
  }
}

TEST(WindowKeys, CodeNames) {
  EXPECT_EQ(ui::code_name(Code::KeyA), "KeyA");
  EXPECT_EQ(ui::code_name(Code::Lang2), "Lang2");
  EXPECT_EQ(ui::code_name(static_cast<Code>(250)), "Unidentified");
  EXPECT_EQ(ui::code_named("ShiftRight"), Code::ShiftRight);
  EXPECT_EQ(ui::code_named("F24"), Code::F24);
  EXPECT_EQ(ui::code_named("shiftright"), std::nullopt);
  for (std::uint8_t i = 0; i < ui::CODE_COUNT; ++i) EXPECT_EQ(ui::code_named(ui::code_name(Code{i})), Code{i});
}

TEST(WindowKeys, SdlNumberingBecomesWindowKeys) {
  namespace sdl = platform::ui::sdl;
  struct Scan {
    std::int32_t scancode;
    Code code;
  };
  // SDL's USB-usage scancodes.
  const Scan scans[] = {{4, Code::KeyA}, {29, Code::KeyZ}, {30, Code::Digit1}, {39, Code::Digit0},
                        {40, Code::Enter}, {43, Code::Tab}, {58, Code::F1}, {115, Code::F24},
                        {72, Code::Pause}, {89, Code::Numpad1}, {225, Code::ShiftLeft}, {227, Code::MetaLeft},
                        {0, Code::Unidentified}, {400, Code::Unidentified}};
  for (const auto& c : scans) {
    SCOPED_TRACE(c.scancode);
    EXPECT_EQ(sdl::code_of_scancode(c.scancode), c.code);
  }
  constexpr std::int32_t MASK = 1 << 30;
  EXPECT_EQ(sdl::logical_of_keycode('q'), LogicalKey::character("q"));
  EXPECT_EQ(sdl::logical_of_keycode(0xE9), LogicalKey::character("é"));
  EXPECT_EQ(sdl::logical_of_keycode('\r'), LogicalKey::named("Enter"));
  EXPECT_EQ(sdl::logical_of_keycode(' '), LogicalKey::named("Space"));
  EXPECT_EQ(sdl::logical_of_keycode(62 | MASK), LogicalKey::named("F5"));
  EXPECT_EQ(sdl::logical_of_keycode(225 | MASK), LogicalKey::named("Shift"));
  EXPECT_EQ(sdl::logical_of_keycode(300 | MASK), LogicalKey::unidentified());
  EXPECT_EQ(sdl::mod_bits(0x0001 | 0x0400), ui::MOD_SHIFT | ui::MOD_COMMAND);
  EXPECT_EQ(sdl::mod_bits(0x0080 | 0x0200), ui::MOD_CONTROL | ui::MOD_OPTION);

  // Super-Q as SDL reports it maps to a command key with cmd and logo.
  ui::KeyEvent e;
  e.logical = sdl::logical_of_keycode('q');
  e.without_modifiers = e.logical;
  e.code = sdl::code_of_scancode(20);
  EXPECT_EQ(veda::window::keys::map_key_event(e, sdl::mod_bits(0x0400)),
            (KeyEvent{Key{Key::Command{U'q'}}, Mods{.cmd = true, .logo = true}}));
}

}  // namespace
