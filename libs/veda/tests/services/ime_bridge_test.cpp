#include <veda/platform/ime_index.hpp>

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

}  // namespace ime_bridge_test_cases
