#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/ime_index.hpp>

#include <platform/ui/sim.hpp>

#include <gtest/gtest.h>

namespace ime_bridge_test_cases {

using namespace veda::platform::ime_bridge;
using veda::platform::ime::ActiveKeyDown;
using veda::platform::ime::DirectCommit;

// "a", an emoji outside the BMP (four bytes, two UTF-16 units), "b".
constexpr std::string_view TEXT = "a\xF0\x9F\x98\x80" "b";

TEST(ImeIndex, Conversions) {
  const std::optional<ImeText> published = ImeText{base::SecretString(TEXT), {5, 5}};
  EXPECT_EQ(selected_range(published, false), (Utf16Range{3, 0}));
  EXPECT_EQ(selected_range(published, true), (Utf16Range{NOT_FOUND, 0}));
  EXPECT_EQ(selected_range(std::nullopt, false), (Utf16Range{NOT_FOUND, 0}));

  struct Case {
    Utf16Range range;
    ByteRange bytes;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}}, {{2, 0}, {5, 5}},  // inside the surrogate pair: the character's end
      {{1, 1}, {1, 5}}, {{1, 2}, {1, 5}}, {{0, 4}, {0, 6}}, {{9, 3}, {6, 6}},
      {{1, SIZE_MAX}, {1, 6}},  // the end saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
    EXPECT_EQ(to_bytes(TEXT, c.range), c.bytes);
  }
  EXPECT_EQ(to_utf16(TEXT, {1, 5}), (Utf16Range{1, 2}));
  EXPECT_EQ(utf16_index(TEXT, 100), 4u);

  Utf16Range actual{7, 7};
  EXPECT_EQ(substring(published, {1, 2}, &actual), "\xF0\x9F\x98\x80");
  EXPECT_EQ(actual, (Utf16Range{1, 2}));
  actual = {7, 7};
  EXPECT_EQ(substring(published, {2, 0}, &actual), std::nullopt);
  EXPECT_EQ(actual, (Utf16Range{7, 7}));  // untouched
}

TEST(ImeIndex, AnOverflowingMarkedSelectionIsClamped) {
  EXPECT_EQ(marked_selection("かな", {1, 1}), (ByteRange{3, 6}));
  EXPECT_EQ(marked_selection("かな", {SIZE_MAX - 1, 5}), (ByteRange{6, 6}));
  EXPECT_EQ(marked_selection("", {0, 0}), (ByteRange{0, 0}));
}

TEST(ImeDirectCommit, Filters) {
  struct Case {
    const char* name;
    ActiveKeyDown press;
    std::uintptr_t view;
    std::string_view text;
    std::optional<std::string> committed;
  };
  const ActiveKeyDown plain{base::SecretString("a"), base::SecretString("a"), 1, false, false, false, false, std::nullopt};
  auto with = [&](auto change) {
    ActiveKeyDown p = plain;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"text the key would not type", plain, 1, "é", "é"},
      {"the key's own characters", plain, 1, "a", std::nullopt},
      {"another view", plain, 2, "é", std::nullopt},
      {"empty", plain, 1, "", std::nullopt},
      {"a control character", plain, 1, "\t", std::nullopt},
      {"a C1 control", plain, 1, "\xC2\x85", std::nullopt},
      {"with Command", with([](auto& p) { p.command = true; }), 1, "é", std::nullopt},
      {"with Control", with([](auto& p) { p.control = true; }), 1, "é", std::nullopt},
      {"Option typing the unmodified character",
       with([](auto& p) {
         p.option = true;
         p.characters = base::SecretString("å");
       }),
       1, "a", std::nullopt},
      {"Option typing something else", with([](auto& p) { p.option = true; p.characters = base::SecretString("å"); }), 1, "∫", "∫"},
      {"Option as Alt", with([](auto& p) { p.option = true; p.option_as_alt = true; }), 1, "∫", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectCommit direct;
    direct.push(c.press);
    direct.record_insert(c.view, false, c.text);
    const auto taken = direct.take(1);
    EXPECT_EQ(taken ? std::optional<std::string>(std::string(taken->view())) : std::nullopt, c.committed);
  }
  DirectCommit nested;
  nested.push(plain);
  nested.push(with([](auto& p) { p.view = 2; }));
  nested.record_insert(2, false, "x");
  nested.record_insert(2, true, "y");  // a replacement is no direct commit
  EXPECT_EQ(nested.take(1), std::nullopt);
  EXPECT_EQ(std::string(nested.take(2)->view()), "x");
  nested.pop();
  EXPECT_EQ(nested.take(1), std::nullopt);
}

namespace ui = platform::ui;
namespace macos = veda::platform::ime::macos;

veda::platform::ime_bridge::FieldText field(std::string_view text, std::size_t start, std::size_t from, std::size_t to) {
  return {base::SecretString(text), start, from, to};
}

ui::InputText attributed(std::string_view text, std::vector<ui::TextRun> runs) {
  ui::InputText t;
  t.text = base::SecretString(text);
  t.attributed = true;
  t.runs = std::move(runs);
  return t;
}

// The view asks the framework about the published field: its selection and substrings in
// UTF-16, and nothing while it composes or once the field is gone.
TEST(ImeView, ThePublishedFieldAnswersTheView) {
  ui::sim::SimIme view, other;
  macos::sync(view, field(TEXT, 10, 5, 5));
  macos::sync(view, field(TEXT, 10, 5, 5));
  EXPECT_EQ(view.client_sets, 1u);  // the protocol is taken over once
  EXPECT_EQ(macos::start(), 10u);
  EXPECT_EQ(view.selected_range(), (ui::TextRange{3, 0}));
  view.marked = true;
  EXPECT_EQ(view.selected_range(), (ui::TextRange{ui::TEXT_NOT_FOUND, 0}));
  view.marked = false;
  ui::TextRange actual{7, 7};
  EXPECT_EQ(view.substring({1, 2}, &actual), "\xF0\x9F\x98\x80");
  EXPECT_EQ(actual, (ui::TextRange{1, 2}));
  actual = {7, 7};
  EXPECT_EQ(view.substring({2, 0}, &actual), std::nullopt);
  EXPECT_EQ(actual, (ui::TextRange{7, 7}));
  EXPECT_EQ(view.text_input_client()->valid_attributes(), (std::vector<std::string>{"NSUnderline", "NSMarkedClauseSegment"}));
  // An unfocused window's sync leaves the focused field's text alone; the field's own clears it.
  macos::sync(other, std::nullopt);
  EXPECT_EQ(view.selected_range(), (ui::TextRange{3, 0}));
  macos::sync(view, std::nullopt);
  EXPECT_EQ(view.selected_range(), (ui::TextRange{ui::TEXT_NOT_FOUND, 0}));
  EXPECT_EQ(macos::start(), 0u);
}

// Marked text leaves its replacement range and clauses for the input layer's next preedit.
TEST(ImeView, MarkedTextLeavesItsReplacementAndClauses) {
  using veda::platform::ime_bridge::take_ime_clauses;
  using veda::platform::ime_bridge::take_ime_replacement;
  using Clauses = std::vector<dudo_veru::ime::Clause>;
  ui::sim::SimIme view;
  macos::sync(view, field(TEXT, 0, 5, 5));
  const std::string kana = "\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\x8D\xE3\x81\x98";  // four characters
  // Underline runs, the thick one being converted.
  view.set_marked_text(attributed(kana, {{{0, 2}, 1, std::nullopt}, {{2, 2}, 2, std::nullopt}}), {2, 0}, [] {});
  EXPECT_TRUE(view.has_marked_text());
  EXPECT_EQ(take_ime_replacement(), (veda::platform::ime_bridge::ByteRange{5, 5}));
  EXPECT_EQ(take_ime_replacement(), std::nullopt);
  EXPECT_EQ(take_ime_clauses(kana), (Clauses{{{0, 6}, false}, {{6, 12}, true}}));
  EXPECT_EQ(take_ime_clauses(kana), Clauses{});
  // Clause segments win when the text starts with one; underline bits still mark the target.
  view.set_marked_text(attributed(kana, {{{0, 1}, 2, 0}, {{1, 3}, 1, 1}}), {1, 1}, [] {});
  EXPECT_EQ(take_ime_replacement(), (veda::platform::ime_bridge::ByteRange{1, 5}));
  EXPECT_EQ(take_ime_clauses(kana), (Clauses{{{0, 3}, true}, {{3, 12}, false}}));
  // Plain marked text stores none; a preedit of other text takes none and empties the slot.
  ui::InputText plain;
  plain.text = base::SecretString(kana);
  view.set_marked_text(plain, {ui::TEXT_NOT_FOUND, 0}, [] {});
  EXPECT_EQ(take_ime_replacement(), std::nullopt);
  EXPECT_EQ(take_ime_clauses(kana), Clauses{});
  view.set_marked_text(attributed(kana, {{{0, 4}, 1, std::nullopt}}), {ui::TEXT_NOT_FOUND, 0}, [] {});
  EXPECT_EQ(take_ime_clauses("x"), Clauses{});
  EXPECT_EQ(take_ime_clauses(kana), Clauses{});
  macos::sync(view, std::nullopt);
}

// Text an input method inserts during a key press, without marked text, waits for the host as
// the press's direct commit; the key's own text, command and control presses, a composition
// being committed and Option typed as Alt never do.
TEST(ImeView, AKeyPressKeepsTheTextItsInputMethodCommitted) {
  struct Case {
    const char* name;
    std::uint64_t flags;
    bool option_as_alt;
    bool composing;
    std::string inserted;
    std::optional<std::string> committed;
  };
  const Case cases[] = {
      {"text the key would not type", 0, false, false, "\xC3\xA9", "\xC3\xA9"},
      {"the key's own text", 0, false, false, "e", std::nullopt},
      {"with Command", 1u << 20, false, false, "\xC3\xA9", std::nullopt},
      {"with Control", 1u << 18, false, false, "\xC3\xA9", std::nullopt},
      {"a composition committed", 0, false, true, "\xC3\xA9", std::nullopt},
      {"Option typing", 1u << 19, false, false, "\xC3\xA9", "\xC3\xA9"},
      {"Option as Alt", 1u << 19, true, false, "\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::sim::SimIme view;
    view.set_option_as_alt(c.option_as_alt ? ui::OptionAsAlt::Both : ui::OptionAsAlt::None);
    macos::sync(view, field("", 0, 0, 0));
    if (c.composing) view.set_marked_text(attributed("x", {}), {ui::TEXT_NOT_FOUND, 0}, [] {});
    ui::ViewKey key;
    key.modifier_flags = c.flags;
    key.characters = base::SecretString("e");
    key.characters_ignoring_modifiers = base::SecretString("e");
    std::optional<std::string> taken;
    view.key_down(key, [&] {
      ui::InputText text;
      text.text = base::SecretString(c.inserted);
      view.insert_text(text, [] {});
      if (auto t = macos::take_direct_commit(view)) taken = std::string(t->view());
    });
    EXPECT_EQ(taken, c.committed);
    EXPECT_EQ(veda::platform::ime::direct().depth(), 0u);  // the press is over
    EXPECT_EQ(macos::take_direct_commit(view), std::nullopt);
    macos::sync(view, std::nullopt);
  }
}

}  // namespace ime_bridge_test_cases
