// What the program entry decides from its arguments and the marker files.
#include <velloran_agent/host/headless.hpp>
#include <velloran_agent/onboarding/launch.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using velloran_agent::host::parse_arguments;
using velloran_agent::host::playground_requested;
namespace onboarding = velloran_agent::onboarding;

bool playground(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return playground_requested(static_cast<int>(argv.size()), argv.data());
}

TEST(Launch, OnlyTheExactWordsChooseThePlayground) {
  EXPECT_TRUE(playground({"velloran", "--help"}));
  EXPECT_TRUE(playground({"velloran", "x.json", "-h"}));
  EXPECT_TRUE(playground({"velloran", "--playground"}));
  EXPECT_FALSE(playground({"velloran", "--help2"}));
  EXPECT_FALSE(playground({"velloran", "-H"}));
  EXPECT_FALSE(playground({"--help"}));  // the program path itself
}

TEST(Launch, LinksKeepTheirOrderAndBadOnesAreDropped) {
  std::vector<std::string> words = {"velloran", "velloran://settings/layout", "nope://", "s.json",
                                    "velloran://settings/general"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  auto args = parse_arguments(static_cast<int>(argv.size()), argv.data(), "default.json");
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->scenario, "s.json");
  ASSERT_EQ(args->links.size(), 2u);
  EXPECT_EQ(args->links[0].canonical_url(), "velloran://settings/layout");
  EXPECT_EQ(args->links[1].canonical_url(), "velloran://settings/general");
}

// A display is managed for real unless a scenario is asked for, with or without --simulate.
TEST(Launch, AScenarioOrSimulateChoosesTheSimulatedDesktop) {
  struct Case {
    std::vector<std::string> words;
    bool simulate;
    const char* scenario;
  };
  const Case cases[] = {
      {{"velloran"}, false, "default.json"},
      {{"velloran", "velloran://settings/layout"}, false, "default.json"},
      {{"velloran", "--simulate"}, true, "default.json"},
      {{"velloran", "--simulate", "s.json"}, true, "s.json"},
      {{"velloran", "s.json"}, true, "s.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    auto args = parse_arguments(static_cast<int>(argv.size()), argv.data(), "default.json");
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(args->simulate, c.simulate);
    EXPECT_EQ(args->scenario, c.scenario);
  }
}

class HudSwitch : public agent_test::ScratchDir {};

// The menu's switch reads the file again under the lock: a change made meanwhile stays.
TEST_F(HudSwitch, WritesThroughTheLockedEditPath) {
  const auto path = dir_ / "config.toml";
  agent_test::write_file(path, "version = 1\n\n[settings]\nlayout = \"columns\" # mine\n");
  ::setenv("VELLORAN_CONFIG", path.c_str(), 1);
  auto callbacks = velloran_agent::host::headless_callbacks();
  EXPECT_TRUE(callbacks.set_hud(false).has_value());
  EXPECT_EQ(agent_test::read_file(path), "version = 1\n\n[settings]\nlayout = \"columns\" # mine\nhud = false\n");
  EXPECT_TRUE(callbacks.set_hud(true).has_value());
  EXPECT_EQ(agent_test::read_file(path), "version = 1\n\n[settings]\nlayout = \"columns\" # mine\n");
  agent_test::write_file(path, "version = 3\n");
  EXPECT_EQ(callbacks.set_hud(false).error(), "config.toml has an error to fix first: unsupported config version 3; expected 1");
  ::unsetenv("VELLORAN_CONFIG");
}

class ResumeStep : public agent_test::ScratchDir {
 protected:
  velloran::config::Env env() const {
    const std::string folder = dir_.string();
    return velloran::config::Env{[folder](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return folder;
      return std::nullopt;
    }};
  }
};

TEST_F(ResumeStep, TheMarkerFilesDecide) {
  struct Case {
    const char* step;  // null: no step file
    bool trusted;
    std::optional<std::uint8_t> want;
    bool completes;
  };
  const Case cases[] = {
      {nullptr, true, std::nullopt, true},      {nullptr, false, onboarding::STEP_WELCOME, false},
      {"setup", true, onboarding::STEP_SETUP, false}, {" setup\n", false, onboarding::STEP_SETUP, false},
      {"try", true, onboarding::STEP_ARRANGE, false}, {"done", false, onboarding::STEP_ARRANGE, false},
      {"welcome", true, std::nullopt, true},    {"Setup", false, onboarding::STEP_WELCOME, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step ? c.step : "(none)");
    std::filesystem::remove(dir_ / "onboarding-complete");
    std::filesystem::remove(dir_ / "onboarding-step");
    if (c.step) agent_test::write_file(dir_ / "onboarding-step", c.step);
    EXPECT_EQ(onboarding::launch_step(env(), c.trusted), c.want);
    EXPECT_EQ(std::filesystem::exists(dir_ / "onboarding-complete"), c.completes);
    if (c.completes) {
      EXPECT_EQ(agent_test::read_file(dir_ / "onboarding-complete"), "1\n");
      EXPECT_FALSE(std::filesystem::exists(dir_ / "onboarding-step"));
    }
  }
  agent_test::write_file(dir_ / "onboarding-complete", "1\n");
  agent_test::write_file(dir_ / "onboarding-step", "setup");
  EXPECT_EQ(onboarding::launch_step(env(), false), std::nullopt);
  const velloran::config::Env nothing{[](const char*) -> std::optional<std::string> { return std::nullopt; }};
  EXPECT_EQ(onboarding::launch_step(nothing, false), std::nullopt);
}

class SecondInstance : public agent_test::ScratchDir {
 protected:
  // A socket's path has room for 107 bytes: the support folder is a short one of its own, not
  // the scratch folder under a temporary folder of any length.
  void SetUp() override {
    agent_test::ScratchDir::SetUp();
    support_ = std::filesystem::path("/tmp") / ("velloran-second-" + std::to_string(::getpid()));
    std::filesystem::create_directories(support_);
    ::setenv("VELLORAN_APPLICATION_SUPPORT", support_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    std::error_code ec;
    std::filesystem::remove_all(support_, ec);
    agent_test::ScratchDir::TearDown();
  }
  std::filesystem::path support_;
  std::vector<velloran::deep_link::DeepLink> links(std::initializer_list<const char*> urls) {
    std::vector<velloran::deep_link::DeepLink> out;
    for (const char* url : urls) out.push_back(*velloran::deep_link::parse_url(url));
    return out;
  }
};

// Another agent on the socket answering `connections` requests while `launch` runs: the
// lines it received.
std::vector<std::string> with_agent(const std::filesystem::path& support, int connections,
                                    const std::function<void()>& launch) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (support / "control.sock").string();
  EXPECT_LT(path.size(), sizeof(address.sun_path)) << path;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(server, 4), 0);
  std::vector<std::string> received;
  std::thread agent([&] {
    for (int i = 0; i < connections; ++i) {
      const int fd = ::accept(server, nullptr, nullptr);
      if (fd < 0) return;
      std::string line;
      char c;
      while (::read(fd, &c, 1) == 1) line.push_back(c);
      received.push_back(line);
      const std::string reply = "ok\nopened\n";
      (void)!::write(fd, reply.data(), reply.size());
      ::close(fd);
    }
  });
  launch();
  // Had a request gone astray, the other agent would wait for it for ever.
  ::shutdown(server, SHUT_RDWR);
  agent.join();
  ::close(server);
  return received;
}

// Another agent on the socket: each link arrives as an "open" command, in order.
TEST_F(SecondInstance, ForwardsEveryLinkInOrderAndSucceedsWhenOneGotThrough) {
  int status = -1;
  const auto received = with_agent(support_, 2, [&] {
    status = velloran_agent::host::forward_links(links({"velloran://settings/layout", "velloran://settings/general"}),
                                                 "the socket is taken");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(received, (std::vector<std::string>{"open velloran://settings/layout\n",
                                                "open velloran://settings/general\n"}));
}

// Launched again without a link, the program asks the running agent to reopen its settings.
TEST_F(SecondInstance, WithoutALinkTheRunningAgentReopensItsSettings) {
  int status = -1;
  const auto received =
      with_agent(support_, 1, [&] { status = velloran_agent::host::forward_links({}, "the socket is taken"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(received, (std::vector<std::string>{"open-settings\n"}));
}

TEST_F(SecondInstance, FailsWithThePrepareErrorWhenNoLinkGotThrough) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(velloran_agent::host::forward_links(links({"velloran://settings/layout"}), "the socket is taken"), 1);
  EXPECT_EQ(velloran_agent::host::forward_links({}, "the socket is taken"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Velloran failed: the socket is taken\nVelloran failed: the socket is taken\n");
}

}  // namespace
