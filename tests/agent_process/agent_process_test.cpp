// The built program run as a child process on the default scenario, driven through its
// control socket and signals as a user would. Every wait polls against a deadline.
#include <velloran/control.hpp>

#include <base/json.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Generous for a sanitizer build on a loaded machine; polling returns as soon as it can.
constexpr auto DEADLINE = 20s;
constexpr auto POLL = 10ms;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = DEADLINE) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(POLL);
  }
}

// A started program; killed and reaped unless it was seen to exit.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output) {
    std::vector<std::string> argv_strings{VELLORAN_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = env;
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int rc = posix_spawn(&pid_, VELLORAN_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << VELLORAN_BINARY << ": " << std::strerror(rc);
      pid_ = -1;
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  void signal(int sig) const {
    if (running()) ::kill(pid_, sig);
  }
  // The exit status once the program exited of its own accord within the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds within = DEADLINE) {
    eventually([this] { return poll(); }, within);
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }
  // Reaps the program when it has ended; true once it has.
  bool poll() {
    if (!running()) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class AgentProcessTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::optional<Child> agent;

  void SetUp() override {
    char pattern[] = "/tmp/velloran-agent-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    agent.emplace(std::vector<std::string>{}, environment(), dir / "output.txt");
    ASSERT_TRUE(eventually([this] { return send({"status"}).has_value() || agent->poll(); }))
        << "the agent never answered\n"
        << text(dir / "agent.log") << text(dir / "output.txt");
    ASSERT_TRUE(agent->running()) << text(dir / "agent.log") << text(dir / "output.txt");
  }

  void TearDown() override {
    agent.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The test's environment with the data folder pointed here and nothing that could
  // reach outside it.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("VELLORAN_")) continue;
      env.emplace_back(entry);
    }
    env.push_back("VELLORAN_APPLICATION_SUPPORT=" + dir.string());
    env.push_back("VELLORAN_DISABLE_UPDATES=1");
    return env;
  }

  std::expected<std::string, std::string> send(std::vector<std::string> words) const {
    return velloran::control::send_to(dir / "control.sock", words);
  }

  static std::string text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string log() const { return text(dir / "agent.log"); }

  // Polls until the log holds the text.
  bool logged(const std::string& wanted) const {
    return eventually([&] { return log().find(wanted) != std::string::npos; });
  }
};

// (workspace, window number) of every tile in a debug reply.
std::vector<std::pair<int, int>> tiles_of(const std::string& debug) {
  std::vector<std::pair<int, int>> tiles;
  auto json = base::json::parse(debug);
  if (!json) return tiles;
  for (const auto& tile : (*json)["tiles"])
    tiles.emplace_back(tile["workspace"].get<int>(), tile["window"]["window_id"].get<int>());
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

TEST_F(AgentProcessTest, AnswersOverItsSocketAndTilesTheScenario) {
  auto status = send({"status"});
  ASSERT_TRUE(status.has_value()) << status.error();
  // "busy" depends on whether the first retile is still running.
  EXPECT_THAT(*status, HasSubstr(R"({"active_workspaces":[1,6],"busy":)"));
  EXPECT_THAT(*status, HasSubstr(R"(,"last_error":null,"mode":"automatic"})"));

  // The editor's two windows share workspace 1 on the built-in display, the terminal has
  // workspace 6 on the studio display, and the palette floats untiled.
  const std::vector<std::pair<int, int>> expected{{1, 101}, {1, 102}, {6, 201}};
  std::string debug;
  EXPECT_TRUE(eventually([&] {
    auto reply = send({"debug"});
    debug = reply ? *reply : reply.error();
    return tiles_of(debug) == expected;
  })) << debug;
  EXPECT_TRUE(logged("status item: no status line; button layouts 1:2 6:1; menu Pause Tiling")) << log();
}

TEST_F(AgentProcessTest, ASecondStartForwardsItsLinkOrFails) {
  // The running agent logs what it was handed; a start that fails says so to its own caller,
  // never into the running agent's log.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string logged;
    std::string told;
  };
  const Case cases[] = {
      {"a link is forwarded", {"velloran://Settings/Layout/gaps"}, 0,
       "settings window requested at layout, section gaps", ""},
      {"without a link it reopens the settings window", {}, 0, "settings window requested", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "second.txt");
    Child second(c.args, environment(), dir / "second.txt");
    EXPECT_EQ(second.wait_exit(), c.status) << text(dir / "second.txt") << log();
    if (!c.logged.empty()) {
      EXPECT_TRUE(logged(c.logged)) << log();
    }
    if (!c.told.empty()) {
      EXPECT_THAT(text(dir / "second.txt"), HasSubstr(c.told));
      EXPECT_FALSE(logged(c.told)) << log();
    }
  }
  // The first agent carries on.
  EXPECT_TRUE(send({"status"}).has_value());
}

TEST_F(AgentProcessTest, SigtermRestoresEveryWindowAndExits) {
  // Workspace 7 takes the studio display, so the terminal's window is parked. It settles
  // late on the window server, so its restore is checked again a second later.
  ASSERT_EQ(send({"switch", "7"}), "switch to workspace 7 queued");
  const std::vector<std::pair<int, int>> shown{{1, 101}, {1, 102}};
  ASSERT_TRUE(eventually([&] { return tiles_of(send({"debug"}).value_or("")) == shown; })) << log();

  agent->signal(SIGTERM);
  EXPECT_EQ(agent->wait_exit(), 0) << log();
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("status item: \"Restoring windows...\""));
  EXPECT_THAT(text, HasSubstr("restore (restore all): 1 parked window(s), 0 failed"));
  EXPECT_THAT(text, HasSubstr("every window restored; exiting"));
  EXPECT_FALSE(fs::exists(dir / "control.sock"));
}

}  // namespace
