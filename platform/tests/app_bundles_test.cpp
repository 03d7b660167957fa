// Desktop entries found by the window class they declare, in folders of the test's own.
#include <platform/app_bundles.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::app_bundles::shared;

// XDG_DATA_HOME and one XDG_DATA_DIRS folder, restored afterwards.
class DesktopEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velloran-bundles-" + std::to_string(::getpid()));
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    ::setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    entry("home", "org.example.Editor", "Name=Editor\nStartupWMClass=Scribe\n");
    entry("home", "shadow", "Name=Shadow\n");
    entry("system", "shadow", "Name=Shadow\nStartupWMClass=Hidden\n");
    entry("system", "b-player", "Name=Player\nStartupWMClass=tunes\n");
    entry("system", "a-player", "Name=Player\nStartupWMClass=tunes\n");
    entry("system", "term", "Name=Term\n[Desktop Action new]\nStartupWMClass=Term\n");
    entry("system", "spaced", "Name=Spaced\nStartupWMClass = Roomy\r\n");
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void entry(const char* dir, const std::string& id, const std::string& body) {
    const fs::path folder = root_ / dir / "applications";
    fs::create_directories(folder);
    std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DesktopEntries, TheDeclaredWindowClassNamesTheEntry) {
  struct Case {
    const char* name;
    const char* klass;
    const char* instance;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"the class", "Scribe", "scribe", "org.example.Editor"},
      {"the instance when the class names none", "Other", "Scribe", "org.example.Editor"},
      {"the class before the instance", "tunes", "Scribe", "a-player"},
      {"case matters", "scribe", "", std::nullopt},
      {"an entry hidden by an earlier folder's says nothing", "Hidden", "", std::nullopt},
      {"two entries with one class: the first by name", "tunes", "", "a-player"},
      {"only the entry's own group counts", "Term", "term", std::nullopt},
      {"spaces around the key", "Roomy", "", "spaced"},
      {"nothing asked", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shared().identifier_for_window_class(c.klass, c.instance), c.expected);
  }
}

}  // namespace
