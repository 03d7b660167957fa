#include <platform/login_item.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform::login_item {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Autostart : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("autostart-test-" + std::to_string(::getpid()));
  fs::path entry = dir / "config" / "autostart" / "velloran.desktop";
  void TearDown() override { fs::remove_all(dir); }
};

TEST(AutostartExec, QuotesAndEscapesWhatADesktopEntryReserves) {
  struct Case {
    const char* path;
    std::optional<std::string> exec;
  };
  const Case cases[] = {
      {"/usr/bin/velloran", R"("/usr/bin/velloran")"},
      {"/home/a b/velloran", R"("/home/a b/velloran")"},
      // Quote, backtick, dollar and backslash are escaped inside the quotes, and the file's own
      // escapes double every backslash again.
      {R"(/x/"q"/v)", R"("/x/\\"q\\"/v")"},
      {"/x/`id`/$HOME/v", R"("/x/\\`id\\`/\\$HOME/v")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/100%/v", R"("/x/100%%/v")"},
      {"/x/line\nbreak", std::nullopt},
      {"/x/tab\there", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exec_value(c.path), c.exec);
  }
}

TEST_F(Autostart, RegisterWritesAnEntryThatRunsTheProgramAndUnregisterRemovesIt) {
  XdgAutostart item(entry, "/opt/vel loran/velloran");
  EXPECT_EQ(item.status(), NOT_REGISTERED);
  ASSERT_TRUE(item.register_app());
  EXPECT_EQ(item.status(), ENABLED);
  const std::string text = slurp(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/vel loran/velloran\"\n"), std::string::npos) << text;
  // Written again over itself, and nothing left beside it.
  ASSERT_TRUE(item.register_app());
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
  ASSERT_TRUE(item.unregister_app());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(item.status(), NOT_REGISTERED);
  // Already gone is no failure.
  EXPECT_TRUE(item.unregister_app());
}

TEST_F(Autostart, AnEntryTheDesktopSwitchedOffIsNotOn) {
  fs::create_directories(entry.parent_path());
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=velloran\n" << off << "\n";
    EXPECT_EQ(XdgAutostart(entry, "/v").status(), NOT_REGISTERED);
  }
}

TEST_F(Autostart, FailuresNameThePathAndTheReason) {
  // A file where the folder should be: the folder cannot be made.
  fs::create_directories(dir / "config");
  std::ofstream(dir / "config" / "autostart") << "x";
  auto made = XdgAutostart(entry, "/v").register_app();
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find((dir / "config" / "autostart").string()), std::string::npos) << made.error();
  // A path no entry can hold is refused before anything is written.
  fs::remove(dir / "config" / "autostart");
  auto refused = XdgAutostart(entry, "/x/line\nbreak").register_app();
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartEntry, FollowsXdgConfigHomeElseHome) {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  ::setenv("HOME", "/home/ana", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(autostart_entry(), fs::path("/xdg/autostart/velloran.desktop"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(autostart_entry(), fs::path("/home/ana/.config/autostart/velloran.desktop"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(autostart_entry(), std::nullopt);
  if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
}

}  // namespace
}  // namespace platform::login_item
