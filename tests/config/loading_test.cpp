#include <gtest/gtest.h>
#include <velloran/config/config.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

using namespace velloran::config;
namespace fs = std::filesystem;

Env env_of(std::map<std::string, std::string> vars) {
  return Env{[vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }};
}

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  Env config_env(const fs::path& path) { return env_of({{"VELLORAN_CONFIG", path.string()}}); }

  fs::path dir_;
};

TEST(Paths, ConfigAndDataFolder) {
  struct Case {
    std::string_view name;
    std::map<std::string, std::string> vars;
    std::optional<fs::path> config;
    std::optional<fs::path> journal;
  };
  const Case cases[] = {
      {"config variable", {{"VELLORAN_CONFIG", "rel/c.toml"}, {"HOME", "/h"}}, "rel/c.toml",
       "/h/.config/velloran/journal.jsonl"},
      {"data folder", {{"VELLORAN_APPLICATION_SUPPORT", "/data"}, {"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
       "/data/config.toml", "/data/journal.jsonl"},
      {"home", {{"HOME", "/home/me"}}, "/home/me/.config/velloran/config.toml", "/home/me/.config/velloran/journal.jsonl"},
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/h"}}, "/x/conf/velloran/config.toml",
       "/x/conf/velloran/journal.jsonl"},
      {"XDG_CONFIG_HOME without home", {{"XDG_CONFIG_HOME", "/x"}}, "/x/velloran/config.toml",
       "/x/velloran/journal.jsonl"},
      // A relative base folder is ignored, as the base directory rules ask.
      {"relative XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/h"}}, "/h/.config/velloran/config.toml",
       "/h/.config/velloran/journal.jsonl"},
      // Empty variables are unset: never a path relative to the working folder.
      {"empty config", {{"VELLORAN_CONFIG", ""}, {"VELLORAN_APPLICATION_SUPPORT", "/data"}}, "/data/config.toml",
       "/data/journal.jsonl"},
      {"empty data folder", {{"VELLORAN_APPLICATION_SUPPORT", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
       "/h/.config/velloran/config.toml", "/h/.config/velloran/journal.jsonl"},
      {"empty home", {{"HOME", ""}}, std::nullopt, std::nullopt},
      {"nothing", {}, std::nullopt, std::nullopt},
      {"config without home", {{"VELLORAN_CONFIG", "/c.toml"}}, "/c.toml", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto env = env_of(c.vars);
    EXPECT_EQ(config_path(env), c.config);
    EXPECT_EQ(application_support_path("journal.jsonl", env), c.journal);
  }
}

// A data folder an earlier build left under the macOS name is taken over once, whole.
TEST_F(Loading, TheOldDataFolderMovesOnceAndOnlyIntoNothing) {
  const fs::path old = dir_ / "Library" / "Application Support" / "Velloran";
  fs::create_directories(old);
  write(old / "config.toml", "version = 1\n");
  const Env env = env_of({{"HOME", dir_.string()}});
  EXPECT_EQ(adopt_old_data_folder(env_of({{"HOME", dir_.string()}, {"VELLORAN_APPLICATION_SUPPORT", "/data"}})),
            std::nullopt);
  EXPECT_TRUE(fs::exists(old / "config.toml"));

  const auto moved = adopt_old_data_folder(env);
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->find("moved the data folder"), std::string::npos) << *moved;
  EXPECT_TRUE(fs::exists(dir_ / ".config" / "velloran" / "config.toml"));
  EXPECT_FALSE(fs::exists(dir_ / "Library"));  // made for it, and empty now
  EXPECT_EQ(adopt_old_data_folder(env), std::nullopt);

  // With a data folder in place the old one is left alone, and said so.
  fs::create_directories(old);
  write(old / "config.toml", "version = 1\n");
  const auto kept = adopt_old_data_folder(env);
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find("stays at " + old.string()), std::string::npos) << *kept;
  EXPECT_TRUE(fs::exists(old / "config.toml"));
  // The Library folder that holds other things keeps them.
  fs::remove_all(dir_ / ".config");
  write(dir_ / "Library" / "Application Support" / "other", "x");
  ASSERT_TRUE(adopt_old_data_folder(env));
  EXPECT_TRUE(fs::exists(dir_ / "Library" / "Application Support" / "other"));
}

TEST(Paths, ManagedDisplay) {
  EXPECT_EQ(managed_display_env(env_of({})).value(), std::nullopt);
  EXPECT_EQ(managed_display_env(env_of({{"VELLORAN_MANAGED_DISPLAY", "both"}})).value(), "both");
  EXPECT_EQ(managed_display_env(env_of({{"VELLORAN_MANAGED_DISPLAY", "Main "}})).value(), "Main ");
  auto bad = managed_display_env(env_of({{"VELLORAN_MANAGED_DISPLAY", "ma\xffin"}}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "VELLORAN_MANAGED_DISPLAY must be valid UTF-8");
}

TEST(Paths, Now) {
  auto before = std::chrono::system_clock::now().time_since_epoch();
  auto t = now();
  auto after = std::chrono::system_clock::now().time_since_epoch();
  EXPECT_GE(t, std::chrono::duration_cast<std::chrono::nanoseconds>(before));
  EXPECT_LE(t, std::chrono::duration_cast<std::chrono::nanoseconds>(after));
}

TEST_F(Loading, Outcomes) {
  EXPECT_EQ(Config::load(env_of({})).error(), "HOME is unavailable");

  const fs::path missing = dir_ / "missing.toml";
  EXPECT_EQ(Config::load(config_env(missing)).value(), Config{});
  // Through the data folder too.
  EXPECT_EQ(Config::load(env_of({{"VELLORAN_APPLICATION_SUPPORT", dir_.string()}})).value(), Config{});

  const fs::path path = dir_ / "config.toml";
  write(path, "");
  EXPECT_EQ(Config::load(config_env(path)).error(), path.string() + ": missing key \"version\" in struct RawConfig");

  write(path, "version = 1\n[settings]\nlayout = \"columns\"\n");
  EXPECT_EQ(Config::load(config_env(path)).value().layout, LayoutMode::Columns);

  write(path, "version = 2\n");
  EXPECT_EQ(Config::load(config_env(path)).error(), path.string() + ": unsupported config version 2; expected 1");

  write(path, "version = 1\n# caf\xe9\n");
  EXPECT_EQ(Config::load(config_env(path)).error(),
            "failed to read " + path.string() + ": stream did not contain valid UTF-8");

  EXPECT_EQ(Config::load(config_env(dir_)).error(), "failed to read " + dir_.string() + ": Is a directory");
}

TEST_F(Loading, ModifiedKeepsFullPrecisionAndFollowsLinks) {
  const fs::path path = dir_ / "config.toml";
  EXPECT_EQ(modified(config_env(path)), std::nullopt);
  EXPECT_EQ(modified(env_of({})), std::nullopt);

  write(path, "version = 1\n");
  const timespec times[2] = {{1'700'000'000, 1}, {1'700'000'123, 456'789'012}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto expected = std::chrono::seconds(1'700'000'123) + std::chrono::nanoseconds(456'789'012);
  EXPECT_EQ(modified(config_env(path)), expected);

  const fs::path link = dir_ / "link.toml";
  fs::create_symlink(path, link);
  const timespec link_times[2] = {{5, 0}, {6, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(modified(config_env(link)), expected);
  fs::remove(path);
  EXPECT_EQ(modified(config_env(link)), std::nullopt);
}

}  // namespace
