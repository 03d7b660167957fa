#include <dudo_veru/keys.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

namespace {

TEST(TextEdit, Constructors) {
  const dudo_veru::TextEdit empty;
  EXPECT_TRUE(empty.text.empty());
  EXPECT_TRUE(empty.blocks.empty());
  ASSERT_TRUE(empty.history);

  const dudo_veru::TextEdit two_lines("one\ntwo");
  EXPECT_EQ(two_lines.blocks.size(), 2u);
  EXPECT_EQ(two_lines.caret, 7u);
  EXPECT_EQ(two_lines.anchor, 7u);

  const auto rich = dudo_veru::TextEdit::from_parts(dudo_veru::Wiped("item\ncode"), {}, {{1, 5}, {4, 5}});
  EXPECT_TRUE(rich.rich);
  EXPECT_EQ(rich.blocks[0].level, 3);  // list levels stop at 3
  EXPECT_EQ(rich.blocks[1].level, 5);  // other kinds keep theirs
}

TEST(TextEdit, CopySharesHistoryButNotTheGroup) {
  dudo_veru::TextEdit a("draft");
  a.group.v = dudo_veru::history::Group::Masked{};
  const dudo_veru::TextEdit b = a;
  EXPECT_EQ(a.history, b.history);
  EXPECT_EQ(b.group.tag(), 0);
  EXPECT_EQ(b.text.view(), "draft");
}

TEST(Keys, Equality) {
  using dudo_veru::keys::Key;
  const Key typed{Key::Text{dudo_veru::Wiped("a")}};
  EXPECT_EQ(typed, (Key{Key::Text{dudo_veru::Wiped("a")}}));
  EXPECT_NE(typed, (Key{Key::Text{dudo_veru::Wiped("b")}}));
  EXPECT_EQ((Key{Key::Escape{}}).tag(), 16);
  EXPECT_EQ((Key{Key::ModifierKey{dudo_veru::keys::Modifier::Fn, true}}).tag(), 21);
  EXPECT_FALSE(dudo_veru::model::RichStyle().code_color);
}

}  // namespace
