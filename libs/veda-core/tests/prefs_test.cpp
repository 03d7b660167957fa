#include <zevo_zovi/dirs.hpp>
#include <zevo_zovi/env.hpp>
#include <zevo_zovi/prefs.hpp>

#include <base/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace zz = zevo_zovi;
namespace fs = std::filesystem;

namespace {

// A temporary folder as VEDA_DIRS_ROOT, with HOME, the XDG bases and VEDA_PREFS_DIR cleared;
// the environment is restored afterwards.
class PrefsEnv : public ::testing::Test {
 protected:
  static constexpr const char* CLEARED[] = {"HOME",           "VEDA_DIRS_ROOT", "VEDA_PREFS_DIR", "PREFS_TEST_FLAG",
                                            "XDG_CONFIG_HOME", "XDG_DATA_HOME",  "XDG_CACHE_HOME", "XDG_STATE_HOME"};
  void SetUp() override {
    for (const char* name : CLEARED) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    char pattern[] = "/tmp/prefs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("VEDA_DIRS_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(root_);
    for (const char* name : CLEARED) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(Prefs, SanitizedFolderNames) {
  struct Case {
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"  My App. ", "My App"},
      {"a/b:c", "a_b_c"},
      {"...", "app"},
      {"   ", "app"},
      {"", "app"},
      {"x\ty\x7f", "x_y_"},
      {"q?\"<>|*\\", "q_______"},
      {"\xc2\xa0" "Caf\xc3\xa9 \xe2\x80\x83", "Caf\xc3\xa9"},  // Unicode blanks trimmed
      {"\xc2\x85" "mid\xc2\x9f" "dle", "mid_dle"},
      {"v1. .", "v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zz::prefs::sanitize(c.name), c.folder);
  }
}

TEST_F(PrefsEnv, StoreLivesUnderTheBaseFolder) {
  auto prefs = zz::Prefs::open("My App");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(*prefs->path, root_ / "config" / "My App" / "prefs.json");

  ::setenv("VEDA_PREFS_DIR", "", 1);  // empty: the configuration base still counts
  EXPECT_EQ(*zz::Prefs::open("a_b_c")->path, root_ / "config" / "a_b_c" / "prefs.json");
  ::setenv("VEDA_PREFS_DIR", (root_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(*zz::Prefs::open("...")->path, root_ / "elsewhere" / "app" / "prefs.json");

  ::unsetenv("VEDA_PREFS_DIR");
  ::unsetenv("VEDA_DIRS_ROOT");
  EXPECT_FALSE(zz::Prefs::open("x"));
  EXPECT_FALSE(zz::dirs::config_base());
  ::setenv("HOME", "/home/ana", 1);
  const auto bases = zz::dirs::bases();
  ASSERT_TRUE(bases);
  EXPECT_EQ(bases->config, "/home/ana/.config");
  EXPECT_EQ(bases->data, "/home/ana/.local/share");
  EXPECT_EQ(bases->cache, "/home/ana/.cache");
  EXPECT_EQ(bases->state, "/home/ana/.local/state");
  EXPECT_EQ(bases->logs, "/home/ana/.local/state");
  EXPECT_EQ(bases->downloads, fs::path("/home/ana/Downloads"));
  EXPECT_FALSE(bases->is_rooted);
  // The XDG variables move each base; one that is not absolute is ignored.
  ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  const auto moved = zz::dirs::bases();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->config, "/xdg/conf");
  EXPECT_EQ(moved->cache, "/home/ana/.cache");
  EXPECT_EQ(*zz::Prefs::open("app")->path, fs::path("/xdg/conf/app/prefs.json"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  const auto rooted = zz::dirs::Bases::rooted("/r", fs::path("/home/ana"));
  EXPECT_EQ(rooted.state, "/r/state");
  EXPECT_EQ(rooted.downloads, fs::path("/r/downloads"));
  EXPECT_EQ(rooted.home, fs::path("/home/ana"));
  EXPECT_TRUE(rooted.is_rooted);
}

TEST_F(PrefsEnv, SetWritesTheWholeFileSortedAndRemoveOnlyWhatExists) {
  auto prefs = *zz::Prefs::open("app");
  EXPECT_TRUE(prefs.remove("missing").has_value());
  EXPECT_FALSE(fs::exists(*prefs.path));  // nothing to remove writes nothing
  ASSERT_TRUE(prefs.set("width", 2.5f).has_value());
  ASSERT_TRUE(prefs.set("align", 1).has_value());
  EXPECT_EQ(slurp(*prefs.path), "{\n  \"align\": 1.0,\n  \"width\": 2.5\n}");
  ASSERT_TRUE(prefs.remove("align").has_value());
  EXPECT_EQ(slurp(*prefs.path), "{\n  \"width\": 2.5\n}");
  EXPECT_EQ(zz::Prefs::open("app")->get("width"), 2.5f);
}

TEST_F(PrefsEnv, TypedReadsTakeNumbersOnly) {
  spit(root_ / "config" / "app" / "prefs.json",
       R"({"n": 3, "neg": -2, "t": "x", "b": true, "o": {}, "huge": -1e39, "max": 3.40282356e38})");
  const auto prefs = *zz::Prefs::open("app");
  EXPECT_EQ(prefs.get("n"), 3.0f);
  EXPECT_EQ(prefs.get("neg"), -2.0f);
  EXPECT_FALSE(prefs.get("huge")) << "beyond the float range";
  EXPECT_EQ(prefs.get("max"), std::numeric_limits<float>::max());
  EXPECT_FALSE(prefs.get("t"));
  EXPECT_FALSE(prefs.get("b"));
  EXPECT_FALSE(prefs.get("missing"));
  EXPECT_TRUE(prefs.contains("o"));
}

TEST_F(PrefsEnv, DamagedFilesAreSetAside) {
  for (const char* text : {"[1, 2]", "{\"a\": 1", "{\"a\": 1, \"a\": 2}"}) {
    SCOPED_TRACE(text);
    const fs::path file = root_ / "config" / "app" / "prefs.json";
    spit(file, text);
    auto prefs = *zz::Prefs::open("app");
    EXPECT_FALSE(prefs.contains("a"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(slurp(fs::path(file) += ".bad"), text);
    EXPECT_TRUE(prefs.set("a", 4).has_value());
  }
}

TEST_F(PrefsEnv, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  const fs::path file = root_ / "config" / "app" / "prefs.json";
  spit(file, R"({"kept": 1})");
  auto prefs = *zz::Prefs::open("app");
  // A folder in the way of the next temporary name makes creating it fail.
  fs::path tmp = file;
  tmp += "." + std::to_string(::getpid()) + "." + std::to_string(zz::prefs::next_tmp()) + ".tmp";
  fs::create_directory(tmp);
  const auto saved = prefs.set("new", 2);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "cannot create " + tmp.string() + ": Is a directory");
  EXPECT_EQ(slurp(file), R"({"kept": 1})");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(prefs.get("new"), 2.0f);  // kept in memory
  EXPECT_TRUE(prefs.save().has_value());
  EXPECT_EQ(zz::Prefs::open("app")->get("new"), 2.0f);
}

TEST_F(PrefsEnv, UnreadableFileSurvivesASet) {
  const fs::path file = root_ / "config" / "app" / "prefs.json";
  fs::create_directories(file);  // exists, but reading it fails
  auto prefs = *zz::Prefs::open("app");
  const auto saved = prefs.set("width", 3);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "cannot read " + file.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(prefs.get("width"), 3.0f);
  EXPECT_FALSE(zz::prefs::load(file).has_value());
  EXPECT_TRUE(zz::prefs::load(root_ / "none.json")->empty());
}

TEST_F(PrefsEnv, EnvironmentFlagsAndText) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {{"1", true},      {"yes", true},    {"true", true}, {"TRUE", true},  {"True", false},
                        {"0", false},     {"false", false}, {"Yes", false}, {"on", false},   {"", false},
                        {nullptr, false}, {" 1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      ::setenv("PREFS_TEST_FLAG", c.value, 1);
    else
      ::unsetenv("PREFS_TEST_FLAG");
    EXPECT_EQ(zz::env::flag("PREFS_TEST_FLAG"), c.on);
  }
  ::setenv("PREFS_TEST_FLAG", "\xff\xfe", 1);
  EXPECT_FALSE(zz::env::var("PREFS_TEST_FLAG"));
  EXPECT_EQ(zz::env::var_os("PREFS_TEST_FLAG"), "\xff\xfe");
  ::setenv("PREFS_TEST_FLAG", "caf\xc3\xa9", 1);
  EXPECT_EQ(zz::env::var("PREFS_TEST_FLAG"), "caf\xc3\xa9");
}

TEST(Prefs, MemoryStoreCopiesApart) {
  zz::Prefs p;
  EXPECT_FALSE(p.get("sidebar"));
  EXPECT_TRUE(p.set("sidebar", 240).has_value());
  zz::Prefs copy = p;
  EXPECT_TRUE(p.remove("sidebar").has_value());
  EXPECT_FALSE(p.contains("sidebar"));
  EXPECT_EQ(copy.get("sidebar"), 240.0f);
}

}  // namespace
