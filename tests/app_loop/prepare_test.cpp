#include <velloran/app/prepare.hpp>

#include <velloran/workspace/state.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velloran::app {
namespace {

namespace fs = std::filesystem;
using workspace::WorkspaceId;

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }

std::vector<WorkspaceId> list(std::initializer_list<std::string_view> names) {
  std::vector<WorkspaceId> out;
  for (auto n : names) out.push_back(ws(n));
  return out;
}

config::Config parse(std::string_view text) {
  auto c = config::Config::parse(text);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
  return c ? *c : config::Config{};
}

TEST(ManagedDisplayScope, OnlyTheExactWordsAreAccepted) {
  struct Case {
    std::optional<std::string> value;
    std::expected<std::uint8_t, std::string> scope;
  };
  const auto bad = [](std::string shown) {
    return std::unexpected("VELLORAN_MANAGED_DISPLAY must be main, secondary, or both; got " + shown);
  };
  const Case cases[] = {
      {std::nullopt, 0},
      {"both", 0},
      {"main", 1},
      {"secondary", 2},
      {"Main", bad("\"Main\"")},
      {" main", bad("\" main\"")},
      {"", bad("\"\"")},
      {"ma\"in\n", bad("\"ma\\\"in\\n\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(managed_display_scope(c.value), c.scope);
  }
}

TEST(ManagedWorkspaces, TheScopeKeepsOnlyItsDisplaysWorkspaces) {
  const auto config = parse(R"(
version = 1
[[workspaces]]
workspace = "C"
monitor = "secondary"
[[workspaces]]
workspace = "D"
monitor = "Studio Display"
[[rules]]
bundle_id = "com.example.mail"
action = "route"
workspace = "M"
)");
  workspace::WorkspaceState saved;
  auto with_saved = std::optional<workspace::WorkspaceState>(saved);
  struct Case {
    const char* name;
    std::uint8_t scope;
    std::vector<WorkspaceId> managed;
  };
  const Case cases[] = {
      {"both", 0, list({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "C", "D", "M"})},
      {"main", 1, list({"1", "2", "3", "4", "5", "M"})},
      {"secondary", 2, list({"6", "7", "8", "9", "10", "C"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(managed_workspaces_for(config, std::nullopt, c.scope), c.managed);
  }
  // A letter mentioned nowhere is not managed.
  EXPECT_EQ(managed_workspaces_for(config::Config{}, with_saved, 0),
            list({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

// A data folder of its own for each test, with the environment pointing at it.
class PrepareTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() /
                 fmt::format("velloran-prepare-{}-{}", ::getpid(),
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::map<std::string, std::string> vars;
  int workers = 0;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    vars["VELLORAN_APPLICATION_SUPPORT"] = dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }

  PrepareOptions options() {
    PrepareOptions o;
    o.env.get = [this](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    o.redirect_stderr = false;
    o.socket = dir / "control.sock";
    o.install_signals = [](ActionSender) -> std::expected<void, std::string> { return {}; };
    o.spawn_worker = [this](worker::WorkerStart) { ++workers; };
    return o;
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

TEST_F(PrepareTest, PreparesTheEngineAndLogsTheStart) {
  write("config.toml", "version = 1\n[settings]\nhud = false\n");
  vars["VELLORAN_MANAGED_DISPLAY"] = "main";
  ::testing::internal::CaptureStderr();
  auto prepared = prepare(options());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_THAT(log, ::testing::HasSubstr(fmt::format("agent started (pid {}, version 0.3.7)", ::getpid())));
  EXPECT_EQ(workers, 1);
  auto& agent = prepared->first;
  EXPECT_FALSE(agent.hud);
  EXPECT_EQ(agent.managed_displays, 1);
  EXPECT_EQ(agent.managed_workspaces, list({"1", "2", "3", "4", "5"}));
  EXPECT_FALSE(agent.cancel->load());
  EXPECT_TRUE(fs::exists(dir / "control.sock"));

  // The interface's bridge is the same exchange: its requests reach the agent.
  prepared->second.send(bridge::UiRequest::Quit{});
  auto action = agent.actions.try_recv();
  ASSERT_TRUE(action.has_value());
  EXPECT_TRUE(action->get_if<Action::Quit>());
}

TEST_F(PrepareTest, AnInvalidConfigurationFallsBackToTheDefaults) {
  write("config.toml", "version = 1\n[settings]\nhud = 3\n");
  auto prepared = prepare(options());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_TRUE(prepared->first.hud);
  EXPECT_EQ(workers, 1);
}

TEST_F(PrepareTest, TheMenuBarIconIsFullWithoutItsLabsSwitch) {
  write("config.toml", "version = 1\n[settings]\nmenu_bar_icon = \"off\"\n");
  auto prepared = prepare(options());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->first.menu_bar_icon, 0);
}

TEST_F(PrepareTest, FailuresReturnTheirTextAndStartNoWorker) {
  {
    vars["VELLORAN_MANAGED_DISPLAY"] = "Main";
    auto prepared = prepare(options());
    EXPECT_EQ(prepared.error(), "VELLORAN_MANAGED_DISPLAY must be main, secondary, or both; got \"Main\"");
    vars.erase("VELLORAN_MANAGED_DISPLAY");
  }
  {
    write("parked-windows.json", "not json");
    auto prepared = prepare(options());
    EXPECT_FALSE(prepared.has_value());
    fs::remove(dir / "parked-windows.json");
  }
  {
    auto o = options();
    o.install_signals = [](ActionSender) -> std::expected<void, std::string> {
      return std::unexpected(std::string("no thread"));
    };
    auto prepared = prepare(std::move(o));
    EXPECT_EQ(prepared.error(), "failed to install app signal handler: no thread");
    EXPECT_FALSE(fs::exists(dir / "control.sock")) << "the socket is removed again";
  }
  EXPECT_EQ(workers, 0);
}

TEST_F(PrepareTest, ASecondInstanceFailsAtTheSocketLock) {
  auto first = prepare(options());
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = prepare(options());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "another Velloran agent is already starting or running");
  EXPECT_EQ(workers, 1);
}

// A started agent writes to agent.log; a second start, refused at the socket, leaves that log
// alone and hands its error to whoever started it.
TEST_F(PrepareTest, ASecondStartsErrorGoesToItsCallerNotToTheRunningAgentsLog) {
  const int test_stderr = ::dup(STDERR_FILENO);
  ASSERT_GE(test_stderr, 0);
  const auto point_stderr_at = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
    ::close(fd);
  };
  auto o = options();
  o.redirect_stderr = true;
  point_stderr_at(dir / "first-caller.txt");
  auto first = prepare(o);
  std::fputs("first agent runs\n", stderr);
  auto o2 = options();
  o2.redirect_stderr = true;
  point_stderr_at(dir / "second-caller.txt");
  auto second = prepare(o2);
  if (!second) std::fprintf(stderr, "Velloran failed: %s\n", second.error().c_str());
  ::dup2(test_stderr, STDERR_FILENO);
  ::close(test_stderr);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_FALSE(second.has_value());

  const auto read = [&](const char* name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string log = read("agent.log");
  EXPECT_THAT(log, ::testing::HasSubstr(fmt::format("agent started (pid {}", ::getpid())));
  EXPECT_THAT(log, ::testing::HasSubstr("first agent runs"));
  EXPECT_EQ(log.find("agent started"), log.rfind("agent started")) << "one start line only: " << log;
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Velloran failed")));
  EXPECT_EQ(read("first-caller.txt"), "");
  EXPECT_EQ(read("second-caller.txt"),
            "Velloran failed: another Velloran agent is already starting or running\n");
}

TEST(SignalHandler, EachSignalBecomesOneQuitAndASecondInstallFails) {
  // The handler is process-wide: installed once, whatever runs this test again.
  static auto* ends = new std::pair<ActionSender, ActionReceiver>(channel<Action>());
  static const bool installed = install_signal_handler(ends->first).has_value();
  ASSERT_TRUE(installed);
  EXPECT_EQ(install_signal_handler(ends->first), std::unexpected(std::string("a signal handler is already installed")));
  auto& rx = ends->second;
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    ASSERT_EQ(::raise(signal), 0);
    auto action = rx.recv_for(std::chrono::seconds(5));
    ASSERT_TRUE(action.has_value());
    EXPECT_TRUE(action->get_if<Action::Quit>());
  }
}

}  // namespace
}  // namespace velloran::app
