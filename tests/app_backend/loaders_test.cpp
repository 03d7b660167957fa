#include <velloran/app/backend.hpp>

#include "support.hpp"

#include <velloran/config/config.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <base/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include "names.hpp"

namespace velloran::app::backend {
namespace {

using namespace testing;
using model::PhysicalWindowId;
using workspace::WorkspaceId;
using workspace::WorkspaceState;

using testing_names::WINDOW;

WorkspaceState valid_state() {
  WorkspaceState state;
  state.floating.emplace_back(WINDOW, *WorkspaceId::make(3));
  state.pinned.push_back(WINDOW);
  return state;
}

config::Env no_data_folder() {
  return config::Env{[](const char*) -> std::optional<std::string> { return std::nullopt; }};
}

class LoadersTest : public DataFolderTest {};

TEST_F(LoadersTest, FirstLaunchStartsEmptyAndQuietly) {
  ::testing::internal::CaptureStderr();
  auto parked = load_parked();
  auto state = load_workspace_state();
  auto memory = load_window_memory();
  auto [config, restored] = recover_startup_metadata(config::Config::load(), std::move(state));
  std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(parked.has_value());
  EXPECT_TRUE(parked->empty());
  EXPECT_EQ(restored, std::nullopt);
  EXPECT_EQ(memory, window_memory::WindowMemory{});
  EXPECT_EQ(config, config::Config());
  EXPECT_EQ(log, "");
}

TEST_F(LoadersTest, SavedFilesLoadBack) {
  ParkedFrames frames{{WINDOW, geometry::Rect{-3000, 10, 800, 600}}};
  write_file(data / "parked-windows.json", base::json::dump(pair_map::serialize(frames)));
  write_file(data / "workspace-state.json", base::json::encode(valid_state()) + " \t\r\n");
  window_memory::WindowMemory memory;
  memory.mark_returning("com.example.Mail");
  write_file(data / "window-memory.json", base::json::encode(memory));

  EXPECT_EQ(load_parked(), frames);
  auto state = load_workspace_state();
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(*state, valid_state());
  EXPECT_EQ(load_window_memory(), memory);
}

TEST_F(LoadersTest, BadFilesGiveLabelledMessages) {
  std::string state_text = base::json::encode(valid_state());
  std::string trailing = state_text + " {}";
  WorkspaceState inconsistent;
  inconsistent.pinned.push_back(WINDOW);  // pinned but not floating
  ASSERT_FALSE(inconsistent.validate().has_value());

  struct Case {
    const char* name;
    const char* file;
    std::string contents;
    bool folder = false;  // a folder stands where the file should be
    std::string expected;
  };
  const Case cases[] = {
      {"parked not JSON", "parked-windows.json", "[[", false,
       "parked-window state is invalid: " + base::json::parse("[[").error()},
      {"parked wrong shape", "parked-windows.json", "{}", false,
       "parked-window state is invalid: " + pair_map::deserialize(*base::json::parse("{}")).error()},
      {"parked unreadable", "parked-windows.json", "", true, "failed to read parked-window state: Is a directory"},
      {"state with trailing text", "workspace-state.json", trailing, false,
       "workspace state is invalid: " + base::json::parse(trailing).error()},
      {"state inconsistent", "workspace-state.json", base::json::encode(inconsistent), false,
       "workspace state is invalid: " + inconsistent.validate().error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = data / c.file;
    fs::remove_all(path);
    if (c.folder) {
      fs::create_directories(path);
    } else {
      write_file(path, c.contents);
    }
    std::string got = std::string(c.file) == "parked-windows.json" ? load_parked().error()
                                                                  : load_workspace_state().error();
    EXPECT_EQ(got, c.expected);
    fs::remove_all(path);
  }
}

TEST_F(LoadersTest, BadWindowMemoryIsLoggedAndReplacedByAnEmptyOne) {
  window_memory::WindowMemory oversized;
  oversized.returning.insert(std::string(300, 'x'));
  ASSERT_FALSE(oversized.validate().has_value());
  struct Case {
    const char* name;
    std::string contents;
    std::string logged;
  };
  const Case cases[] = {
      {"not JSON", "{", "ignoring window memory state is invalid: " + base::json::parse("{").error()},
      {"over the limits", base::json::encode(oversized),
       "ignoring window memory is invalid: " + oversized.validate().error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(data / "window-memory.json", c.contents);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_window_memory(), window_memory::WindowMemory{});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("] " + c.logged + "\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(data / "window-memory.json"), c.contents);  // left for the next write
  }
}

TEST_F(LoadersTest, WithoutADataFolder) {
  config::Env env = no_data_folder();
  EXPECT_EQ(load_parked(env).error(), "HOME is unavailable");
  EXPECT_EQ(load_workspace_state(env).error(), "HOME is unavailable");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_window_memory(env), window_memory::WindowMemory{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoadersTest, RecoveryKeepsWhatItCan) {
  config::Config custom;
  custom.hud = false;
  struct Case {
    const char* name;
    std::expected<config::Config, std::string> config;
    std::expected<std::optional<WorkspaceState>, std::string> state;
    config::Config want_config;
    std::optional<WorkspaceState> want_state;
    std::string logged;
  };
  const Case cases[] = {
      {"both fine", custom, std::optional(valid_state()), custom, valid_state(), ""},
      {"no saved state", custom, std::optional<WorkspaceState>(), custom, std::nullopt, ""},
      {"bad state", custom, std::unexpected(std::string("workspace state is invalid: x")), custom, std::nullopt,
       "ignoring invalid Velloran workspace state during recovery: workspace state is invalid: x"},
      {"bad config drops a good state", std::unexpected(std::string("config.toml: broken")),
       std::optional(valid_state()), config::Config(), std::nullopt,
       "ignoring invalid Velloran config during recovery: config.toml: broken"},
      {"bad config and bad state", std::unexpected(std::string("broken")), std::unexpected(std::string("bad")),
       config::Config(), std::nullopt, "ignoring invalid Velloran config during recovery: broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    auto [config, state] = recover_startup_metadata(c.config, c.state);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config, c.want_config);
    EXPECT_EQ(state, c.want_state);
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find("] " + c.logged + "\n"), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
  }
}

TEST_F(LoadersTest, InvalidConfigFileIgnoresAValidSavedState) {
  write_file(data / "config.toml", "version = 1\nnot toml at all [\n");
  write_file(data / "workspace-state.json", base::json::encode(valid_state()));
  auto loaded = config::Config::load();
  ASSERT_FALSE(loaded.has_value());
  auto state = load_workspace_state();
  ASSERT_TRUE(state.has_value());
  ::testing::internal::CaptureStderr();
  auto [config, restored] = recover_startup_metadata(std::move(loaded), std::move(state));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(config, config::Config());
  EXPECT_EQ(restored, std::nullopt);
  EXPECT_NE(log.find("ignoring invalid Velloran config during recovery: "), std::string::npos);
}

}  // namespace
}  // namespace velloran::app::backend
