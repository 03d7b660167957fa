#include "keyboard_support.hpp"

#include <velloran/macos/keyboard_layout.hpp>

#include <gtest/gtest.h>

namespace velloran::keyboard_layout {
namespace {

using platform::sim::KeyboardInputs;
using testing::add_test_sources;

LogicalKey ch(char32_t c) { return LogicalKey::character(c); }

class KeyboardLayout : public ::testing::Test {
 protected:
  void SetUp() override { add_test_sources(tis); }
  LayoutSnapshot snap(const std::string& selected, const std::string& layout = "us",
                      const std::string& ascii = "us") {
    tis.select(selected, layout, ascii);
    auto s = macos::snapshot(tis);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
    EXPECT_EQ(tis.outstanding(), 0u);
    return s ? *s : LayoutSnapshot{};
  }
  KeyboardInputs tis;
};

TEST_F(KeyboardLayout, CandidatesOnTheTestLayouts) {
  struct Case {
    const char* source;
    LogicalKey key;
    std::vector<ResolvedKey> expected;
  };
  const Case cases[] = {
      {"us", ch(U'a'), {{0, false}}},
      {"us", ch(U'/'), {{44, false}}},
      // Top row first, the keypad key loses.
      {"us", ch(U'1'), {{18, false}}},
      {"us", ch(U'!'), {{18, true}}},
      {"us", ch(U'*'), {{28, true}}},  // the keypad key 67 loses even to a shifted key
      // "/" needs Shift: that key first, then the US slash key from the ASCII table.
      {"moved", ch(U'/'), {{47, true}, {44, false}}},
      {"moved", ch(U'1'), {{18, true}, {18, false}}},
      // A letter follows its character; the ASCII-capable layout adds its own key.
      {"moved", ch(U'z'), {{16, false}, {6, false}}},
      {"moved", ch(U'['), {{33, false}}},
      // Dead keys come after every non-dead key.
      {"dead", ch(U'`'), {{42, true}, {50, false}}},
      {"dead", ch(U'\u00B4'), {{33, false}}},
      {"dead", ch(U'['), {{33, false}}},
      {"us", LogicalKey::semantic({SemanticKey::Tab{}}), {{48, false}}},
      {"us", LogicalKey::semantic({SemanticKey::Space{}}), {{49, false}}},
      {"us", LogicalKey::semantic({SemanticKey::KeyCode{0x7A}}), {{0x7A, false}}},
      {"moved", LogicalKey::semantic({SemanticKey::Workspace{5}}), {{23, false}}},
      {"moved", LogicalKey::semantic({SemanticKey::Workspace{10}}), {{29, false}}},
  };
  for (const auto& c : cases) {
    auto s = snap(c.source);
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.expected.front().key_code));
    auto got = s.candidates(c.key);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST_F(KeyboardLayout, ResolveErrors) {
  auto s = snap("us");
  struct Case {
    LogicalKey key;
    std::string text;
  };
  const Case cases[] = {
      // Alphabetic characters never match shifted entries.
      {ch(U'A'), "current keyboard layout does not produce 'A'"},
      {ch(U'\u00E9'), "current keyboard layout does not produce '\u00E9'"},
      {LogicalKey::semantic({SemanticKey::Workspace{0}}), "invalid semantic key Workspace(0)"},
      {LogicalKey::semantic({SemanticKey::Workspace{11}}), "invalid semantic key Workspace(11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = s.candidates(c.key);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.text);
  }
}

TEST_F(KeyboardLayout, Shifted) {
  struct Case {
    const char* source;
    LogicalKey key;
    std::optional<char32_t> expected;
  };
  const Case cases[] = {
      {"us", ch(U'1'), U'!'},
      {"us", ch(U'a'), U'A'},
      {"us", ch(U'/'), U'?'},
      {"us", LogicalKey::semantic({SemanticKey::Workspace{2}}), U'@'},
      // No unshifted candidate.
      {"us", ch(U'!'), std::nullopt},
      // The key's shifted output is a dead key.
      {"dead", ch(U'`'), std::nullopt},
      {"moved", LogicalKey::semantic({SemanticKey::Workspace{1}}), U'1'},
      {"us", ch(U'\u00E9'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(snap(c.source).shifted(c.key), c.expected);
  }
  tis.select("us", "us", "us");
  EXPECT_EQ(shortcuts::shifted_character(tis, shortcuts::ChordKey::number(3)), U'#');
  EXPECT_EQ(shortcuts::shifted_character(tis, shortcuts::ChordKey::code(0x30)), std::nullopt);
}

TEST_F(KeyboardLayout, TablesMarkDeadKeysAndDropLigatures) {
  auto s = snap("dead");
  auto entry = [&](std::uint16_t code, bool shift) -> std::optional<KeyOutput> {
    for (const auto& o : s.outputs)
      if (o.key_code == code && o.shift == shift) return o;
    return std::nullopt;
  };
  EXPECT_EQ(entry(33, false), (KeyOutput{U'\u00B4', 33, false, true}));
  EXPECT_EQ(entry(50, true), (KeyOutput{U'~', 50, true, true}));
  EXPECT_EQ(entry(10, false), std::nullopt);  // "ch": two characters
  EXPECT_EQ(entry(10, true), std::nullopt);
  // Ascending key codes, unshifted before shifted.
  for (std::size_t i = 1; i < s.outputs.size(); ++i) {
    const auto& a = s.outputs[i - 1];
    const auto& b = s.outputs[i];
    EXPECT_TRUE(a.key_code < b.key_code || (a.key_code == b.key_code && !a.shift && b.shift));
  }
  EXPECT_LE(s.outputs.size(), MAX_TABLE_ENTRIES);
  EXPECT_EQ(tis.last_keyboard_type(), 40u);
}

TEST_F(KeyboardLayout, SourceWithoutLayoutDataBorrowsTheLayoutSource) {
  auto kana = snap("kana", "moved", "us");
  auto moved = snap("moved", "moved", "us");
  EXPECT_EQ(kana.outputs, moved.outputs);
  EXPECT_EQ(kana.fingerprint.primary_hash, moved.fingerprint.primary_hash);
  EXPECT_EQ(kana.fingerprint.selected_id, "org.velloran.test.kana");
  EXPECT_NE(kana.fingerprint.primary_hash, 0u);
  EXPECT_NE(moved.fingerprint, snap("us").fingerprint);
}

TEST_F(KeyboardLayout, FingerprintIsFnv1aOfTheData) {
  const std::uint8_t bytes[] = {'a'};
  EXPECT_EQ(fnv1a({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a(bytes), 0xaf63dc4c8601ec8cull);
  auto s = snap("us");
  auto data = testing::layout_file("us.json");
  EXPECT_EQ(s.fingerprint.primary_hash, fnv1a(data.bytes));
  EXPECT_EQ(s.fingerprint.ascii_hash, fnv1a(data.bytes));
}

TEST_F(KeyboardLayout, SourceFailures) {
  tis.add_source("badid", {platform::tis::NotAString{}, testing::layout_file("us.json")});
  tis.add_source("empty", {std::string("org.velloran.test.empty"), platform::tis::LayoutData{}});
  struct Case {
    std::string selected, layout, ascii, error;
  };
  const Case cases[] = {
      {"missing", "us", "us", "macOS returned no selected keyboard input source"},
      {"us", "missing", "us", "macOS returned no keyboard layout input source"},
      {"us", "us", "missing", "macOS returned no ASCII-capable keyboard layout input source"},
      {"badid", "us", "us", "keyboard input source has no valid identifier"},
      {"empty", "us", "us", "keyboard input source contains empty Unicode layout data"},
      {"kana", "kana", "us", "current input sources expose no Unicode layout data"},
      {"us", "us", "kana", "ASCII-capable input source exposes no Unicode layout data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    tis.select(c.selected, c.layout, c.ascii);
    auto s = macos::snapshot(tis);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(tis.outstanding(), 0u);  // every reference obtained was released
  }
}

TEST_F(KeyboardLayout, TranslateFailures) {
  auto odd = platform::sim::key_layout_from_text(
      R"({"keys": {"12": [{"status": -25340}, null], "13": [{"units": [55296]}, null],
                   "14": [{"units": [97,97,97,97,97,97,97,97,97,97,97,97,97,97,97,97,97]}, null]}})");
  ASSERT_TRUE(odd.has_value());
  struct Case {
    std::uint16_t key;
    std::string error;
  };
  const Case cases[] = {
      {12, "UCKeyTranslate failed for virtual key 0x000c (-25340)"},
      {13, "UCKeyTranslate returned invalid UTF-16 for virtual key 0x000d"},
      {14, "UCKeyTranslate returned invalid length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto t = macos::translate_raw(tis, *odd, c.key, 0, 0);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.error);
  }
  // A dead key leaves its state; with the no-dead-keys option it types its accent.
  auto dead = testing::layout_file("dead.json");
  auto live = macos::translate_raw(tis, dead, 33, 0, 0);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->character, std::nullopt);
  EXPECT_NE(live->dead_key_state, 0u);
  auto plain = macos::translate_raw(tis, dead, 33, 0, platform::tis::TRANSLATE_NO_DEAD_KEYS);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->character, U'\u00B4');
  EXPECT_EQ(plain->dead_key_state, 0u);
}

TEST(Lookup, PrefersMainKeysThenUnshiftedThenTableOrder) {
  const KeyOutput table[] = {{U'5', 87, false, false}, {U'5', 30, true, false}, {U'5', 23, false, false},
                             {U'5', 24, false, false}, {U'5', 40, false, true}};
  auto got = lookup(table, U'5', false);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->key_code, 23);
  auto dead = lookup(table, U'5', true);
  ASSERT_TRUE(dead.has_value());
  EXPECT_EQ(dead->key_code, 40);
  const KeyOutput keypad_only[] = {{U'5', 87, false, false}, {U'5', 30, true, false}};
  EXPECT_EQ(lookup(keypad_only, U'5', false)->key_code, 30);
}

}  // namespace
}  // namespace velloran::keyboard_layout
