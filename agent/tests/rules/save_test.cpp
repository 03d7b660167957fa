// The one write path: lock, read again, edit, validate, write; and what the interface keeps.
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/ui.hpp>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::read_file;
using agent_test::write_file;
using velloran::config::HudPosition;
using velloran_agent::Ui;
using velloran_agent::rules::Doc;

class Save : public agent_test::ScratchDir {
 protected:
  std::filesystem::path config() const { return dir_ / "config.toml"; }
  Ui live() {
    Ui ui;
    ui.doc = Doc::load_from(config());
    return ui;
  }
};

TEST_F(Save, AKeyAddedByHandSurvivesAnotherEdit) {
  write_file(config(), "version = 1\n\n[settings]\nlayout = \"columns\" # mine\n");
  Ui ui = live();
  write_file(config(), "version = 1\n\n[settings]\nlayout = \"columns\" # mine\nhud = false\n");
  ui.set_hud_position(HudPosition::Top);
  EXPECT_FALSE(ui.config_error.has_value()) << *ui.config_error;
  const char* want = "version = 1\n\n[settings]\nlayout = \"columns\" # mine\nhud = false\nhud_position = \"top\"\n";
  EXPECT_EQ(read_file(config()), want);
  EXPECT_EQ(ui.doc.text(), want);
  // Choosing what is in force writes again.
  std::filesystem::remove(config());
  ui.set_hud_position(HudPosition::Top);
  EXPECT_EQ(read_file(config()), "# Velloran configuration.\nversion = 1\n\n[settings]\nhud_position = \"top\"\n");
}

TEST_F(Save, ASyntaxErrorRefusesEveryEdit) {
  const char* broken = "version = 1\n[settings\n";
  write_file(config(), broken);
  Ui ui = live();
  ui.set_hud_position(HudPosition::Top);
  ASSERT_TRUE(ui.config_error.has_value());
  EXPECT_TRUE(ui.config_error->starts_with("config.toml has an error to fix first: invalid TOML at line 2"))
      << *ui.config_error;
  EXPECT_EQ(read_file(config()), broken);
  EXPECT_TRUE(ui.doc.doc.root().empty());
  EXPECT_TRUE(ui.doc.error.has_value());
}

TEST_F(Save, TheEngineSentenceComesWithoutPrefix) {
  write_file(config(), "version = 1\n");
  Ui ui = live();
  write_file(config(), "version = 1\n# by hand\n");
  ui.set_spacing(velloran::spacing::Spacing{.inner = 60});
  EXPECT_EQ(ui.config_error, "settings.gaps.inner must be between 0 and 48 px, got 60");
  EXPECT_EQ(read_file(config()), "version = 1\n# by hand\n");
  EXPECT_EQ(ui.doc.text(), "version = 1\n# by hand\n");
  ui.set_hud_position(HudPosition::Top);
  EXPECT_FALSE(ui.config_error.has_value());
}

TEST_F(Save, ARuleDeletedMeanwhileIsReported) {
  write_file(config(), "version = 1\n\n[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n");
  Ui ui = live();
  const auto rule = ui.doc.rules().at(0);
  write_file(config(), "version = 1\n");
  ui.try_edit([&](Doc& d) { return d.place_matching(rule, velloran_agent::rules::Place::of(velloran_agent::rules::Place::Pin)); });
  EXPECT_EQ(ui.config_error, velloran_agent::rules::RULE_CHANGED);
  EXPECT_EQ(read_file(config()), "version = 1\n");
  EXPECT_TRUE(ui.doc.rules().empty());
}

TEST_F(Save, AFolderThatCannotBeMadeFailsTheLock) {
  write_file(dir_ / "file", "");
  Ui ui;
  ui.doc = Doc::load_from(dir_ / "file" / "config.toml");
  const std::string before = ui.doc.text();
  ui.set_hud_position(HudPosition::Top);
  ASSERT_TRUE(ui.config_error.has_value());
  EXPECT_TRUE(ui.config_error->starts_with("failed to lock " + (dir_ / "file" / "config.toml").string() + ": "))
      << *ui.config_error;
  EXPECT_EQ(ui.doc.text(), before);
}

TEST_F(Save, ALockHeldElsewhereEndsTheWait) {
  write_file(config(), "version = 1\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  Ui ui = live();
  ui.set_hud_position(HudPosition::Top);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(ui.config_error.has_value());
  EXPECT_TRUE(ui.config_error->starts_with("failed to lock " + config().string() + ": ")) << *ui.config_error;
  EXPECT_EQ(read_file(config()), "version = 1\n");
}

TEST(Playground, EditsStayInMemory) {
  Ui ui;
  ui.in_playground = true;
  ui.doc = Doc::parse("version = 1\n");
  ui.set_hud_position(HudPosition::Top);
  EXPECT_FALSE(ui.config_error.has_value());
  EXPECT_EQ(ui.doc.hud_position(), HudPosition::Top);
  const std::string before = ui.doc.text();
  ui.try_edit([](Doc& d) -> std::expected<void, std::string> {
    d.set_table_key("settings", "layout", tomledit::Item(tomledit::Value("columns")));
    return std::unexpected(std::string("nope"));
  });
  EXPECT_EQ(ui.config_error, "nope");
  EXPECT_EQ(ui.doc.text(), before);
  ui.toggle_pause_on_builtin_display();
  EXPECT_FALSE(ui.config_error.has_value());
  EXPECT_NE(ui.doc.text().find("pause_on_builtin_display = true"), std::string::npos);
  ui.toggle_pause_on_builtin_display();
  EXPECT_EQ(ui.doc.text().find("pause_on_builtin_display"), std::string::npos);
}

}  // namespace
