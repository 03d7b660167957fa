// The configuration document: reading files, the typed getters and the generic editors.
#include <velloran_agent/rules/doc.hpp>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::doc_of;
using agent_test::run_cases;
using velloran_agent::rules::Doc;
using HudPosition = velloran::config::HudPosition;

tomledit::Item text_item(const char* s) { return tomledit::Item(tomledit::Value(s)); }

TEST(Doc, HudPositionReadsEveryTableFormAndOnlyTheExactWord) {
  const std::pair<const char*, HudPosition> cases[] = {
      {"[settings]\nhud_position = \"top\"\n", HudPosition::Top},
      {"settings = { hud_position = \"top\" }\n", HudPosition::Top},
      {"settings.hud_position = \"top\"\n", HudPosition::Top},
      {"[settings]\nhud_position = \"Top\"\n", HudPosition::Bottom},
      {"[settings]\nhud_position = 1\n", HudPosition::Bottom},
      {"settings = 5\n", HudPosition::Bottom},
      {"", HudPosition::Bottom},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(doc_of(text).hud_position(), want);
  }
  Doc d = doc_of("[settings]\nlayout = \"columns\"\nhud_style = \"layouts\"\nmenu_bar_icon = \"off\"\n"
                 "update_channel = \"dev\"\nmouse_follows_focus = \"window\"\n");
  EXPECT_EQ(d.layout(), velloran::config::LayoutMode::Columns);
  EXPECT_EQ(d.hud_style(), velloran::config::HudStyle::Layouts);
  EXPECT_EQ(d.menu_bar_icon(), velloran::config::choices::MenuBarIcon::Off);
  EXPECT_EQ(d.update_channel(), velloran::config::UpdateChannel::Dev);
  EXPECT_EQ(d.mouse_follows_focus(), velloran::config::choices::MouseFollowsFocus::Window);
  Doc empty = doc_of("settings = 5\n");
  EXPECT_EQ(empty.layout(), velloran::config::LayoutMode::Dwindle);
  EXPECT_EQ(empty.hud_style(), velloran::config::HudStyle::Icons);
  EXPECT_EQ(empty.menu_bar_icon(), velloran::config::choices::MenuBarIcon::Full);
}

TEST(Doc, ParseKeepsTheEngineVerdict) {
  Doc broken = Doc::parse("[settings\nlayout = 1\n");
  ASSERT_TRUE(broken.error.has_value());
  EXPECT_TRUE(broken.error->starts_with("invalid TOML at line 1")) << *broken.error;
  EXPECT_TRUE(broken.doc.root().empty());
  EXPECT_EQ(broken.hud_position(), HudPosition::Bottom);

  Doc future = Doc::parse("version = 2\n[settings]\nhud_position = \"top\"\n");
  EXPECT_EQ(future.error, "unsupported config version 2; expected 1");
  EXPECT_EQ(future.hud_position(), HudPosition::Top);
  EXPECT_EQ(future.save().error(), "config.toml has an error to fix first: unsupported config version 2; expected 1");

  Doc fine = Doc::parse(velloran_agent::rules::DEFAULT_TEXT);
  EXPECT_FALSE(fine.error.has_value());
  EXPECT_FALSE(fine.path.has_value());
  EXPECT_TRUE(fine.save().has_value());
}

TEST(Doc, SetTableKeyCreatesReplacesAndRemoves) {
  run_cases({
      {"new table after everything", "version = 1\n\n[labs]\nactivity = true\n",
       [](Doc& d) { d.set_table_key("settings", "hud_position", text_item("top")); },
       "version = 1\n\n[labs]\nactivity = true\n\n[settings]\nhud_position = \"top\"\n"},
      {"a number becomes the table", "settings = 5\n",
       [](Doc& d) { d.set_table_key("settings", "hud_position", text_item("top")); },
       "[settings]\nhud_position = \"top\"\n"},
      {"an inline table stays inline", "settings = { layout = \"columns\" }\n",
       [](Doc& d) { d.set_table_key("settings", "hud_position", text_item("top")); },
       "settings = { layout = \"columns\", hud_position = \"top\" }\n"},
      {"a replaced value keeps its comment", "[settings]\nlayout = \"dwindle\"   # my pick\n",
       [](Doc& d) { d.set_table_key("settings", "layout", text_item("columns")); },
       "[settings]\nlayout = \"columns\"   # my pick\n"},
      {"an already empty table goes", "version = 1\n\n[settings]\n",
       [](Doc& d) { d.set_table_key("settings", "layout", std::nullopt); }, "version = 1\n"},
      {"the last key takes the header, a detached comment moves on",
       "version = 1\n\n[settings]\n# about gaps\n\n# the layout\nlayout = \"columns\"\n\n[labs]\nactivity = true\n",
       [](Doc& d) { d.set_table_key("settings", "layout", std::nullopt); },
       "version = 1\n# about gaps\n\n[labs]\nactivity = true\n"},
      {"a missing key changes nothing", "[settings]\nlayout = \"columns\"\n",
       [](Doc& d) { d.set_table_key("settings", "hud", std::nullopt); }, "[settings]\nlayout = \"columns\"\n"},
  });
}

TEST(Doc, PushInlineTableFollowsTheArrayLayout) {
  const auto push = [](Doc& d) {
    tomledit::InlineTable t;
    t.insert("bundle_id", tomledit::Item(tomledit::Value("b")));
    velloran_agent::rules::push_inline_table(*d.doc.root().get("rules")->as_array(), std::move(t));
  };
  run_cases({
      {"one per line", "rules = [\n  { bundle_id = \"a\" },\n]\n", push,
       "rules = [\n  { bundle_id = \"a\" },\n  { bundle_id = \"b\" },\n]\n"},
      {"one per line without a trailing comma", "rules = [\n  { bundle_id = \"a\" }\n]\n", push,
       "rules = [\n  { bundle_id = \"a\" },\n  { bundle_id = \"b\" }\n]\n"},
      {"on one line", "rules = [{ bundle_id = \"a\" }]\n", push,
       "rules = [{ bundle_id = \"a\" }, { bundle_id = \"b\" }]\n"},
      {"carriage returns", "rules = [\r\n  { bundle_id = \"a\" },\r\n]\r\n", push,
       "rules = [\r\n  { bundle_id = \"a\" },\r\n  { bundle_id = \"b\" },\r\n]\r\n"},
      {"empty", "rules = []\n", push, "rules = [{ bundle_id = \"b\" }]\n"},
  });
}

class DocFile : public agent_test::ScratchDir {};

TEST_F(DocFile, MissingFileReadsAsTheDefaultAndCreatesNothing) {
  const auto path = dir_ / "config.toml";
  Doc d = Doc::load_from(path);
  EXPECT_FALSE(d.error.has_value());
  EXPECT_EQ(d.path, path);
  EXPECT_EQ(d.text(), velloran_agent::rules::DEFAULT_TEXT);
  EXPECT_EQ(d.text().size(), 38u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DocFile, AFolderCannotBeRead) {
  const auto path = dir_ / "config.toml";
  std::filesystem::create_directory(path);
  Doc d = Doc::load_from(path);
  ASSERT_TRUE(d.error.has_value());
  EXPECT_EQ(*d.error, "Couldn't read config: Is a directory");
  EXPECT_TRUE(d.doc.root().empty());
  EXPECT_EQ(d.save().error(), "config.toml has an error to fix first: Couldn't read config: Is a directory");
}

TEST_F(DocFile, SaveWritesValidTextAndRefusesTheRest) {
  const auto path = dir_ / "config.toml";
  Doc d = Doc::load_from(path);
  d.set_table_key("settings", "hud_position", text_item("top"));
  ASSERT_TRUE(d.save().has_value());
  EXPECT_EQ(agent_test::read_file(path), d.text());
  Doc bad = d.clone();
  bad.set_table_key("settings", "gaps", tomledit::Item(tomledit::Value(3)));
  EXPECT_FALSE(bad.save().has_value());
  EXPECT_EQ(Doc::load_from(path).hud_position(), HudPosition::Top);
}

TEST_F(DocFile, DisplayPathShowsTheHomeFolderAsTilde) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", dir_.c_str(), 1);
  Doc inside;
  inside.path = dir_ / "Library" / "config.toml";
  EXPECT_EQ(inside.display_path(), "~/Library/config.toml");
  Doc outside;
  outside.path = std::filesystem::path("/etc") / "config.toml";
  EXPECT_EQ(outside.display_path(), "/etc/config.toml");
  Doc sibling;
  sibling.path = std::filesystem::path(dir_.string() + "x") / "config.toml";
  EXPECT_EQ(sibling.display_path(), dir_.string() + "x/config.toml");
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
