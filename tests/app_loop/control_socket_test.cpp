// The prepared engine answering a real control socket: a client in another thread sends
// command lines while the test ticks the agent, and plays the worker itself.
#include "agent_support.hpp"

#include <velloran/app/prepare.hpp>

#include <gmock/gmock.h>

#include <filesystem>
#include <future>
#include <thread>

namespace velloran::app::app_loop::testing {
namespace {

namespace fs = std::filesystem;

class ControlSocketTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  platform::menu_bar::StatusBar bar;
  fs::path dir = fs::temp_directory_path() / fmt::format("velloran-control-{}", ::getpid());
  std::optional<worker::WorkerStart> worker;
  std::unique_ptr<MainThreadAgent> agent;
  std::optional<bridge::UiBridge> ui;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    desktop.plug_display(display(1, false));
    desktop.set_trusted(true);
    PrepareOptions options;
    options.env.get = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return dir.string();
      return std::nullopt;
    };
    options.spawn_worker = [this](worker::WorkerStart start) { worker.emplace(std::move(start)); };
    auto parts = prepared_parts(std::move(options), bar, ui);
    ASSERT_TRUE(parts);

    AgentContext context;
    context.services = &services;
    context.clock = &clock;
    agent = std::make_unique<MainThreadAgent>(std::move(context), std::move(*parts));
    agent->worker_stop_wait = 2s;
  }

  void TearDown() override {
    agent.reset();
    fs::remove_all(dir);
  }

  // Sends one command line through the socket, ticking the agent until it is answered.
  std::expected<std::string, std::string> send(std::vector<std::string> words) {
    const fs::path socket = dir / "control.sock";
    auto reply = std::async(std::launch::async, [socket, words] { return control::send_to(socket, words); });
    while (reply.wait_for(1ms) != std::future_status::ready) agent->tick();
    return reply.get();
  }

  std::vector<WorkerCommand> commands() {
    std::vector<WorkerCommand> got;
    while (auto c = worker->commands.try_recv()) got.push_back(std::move(*c));
    return got;
  }
};

TEST_F(ControlSocketTest, EveryKindOfCommandIsAnsweredOverTheSocket) {
  EXPECT_EQ(send({"status"}), R"({"active_workspaces":[],"busy":false,"last_error":null,"mode":"paused"})");
  EXPECT_EQ(send({"debug"}), std::unexpected(std::string("runtime debug state is not ready")));
  auto settings = send({"settings"});
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_THAT(*settings, ::testing::HasSubstr(R"("accessibility":true)"));
  EXPECT_EQ(send({"balance"}), std::unexpected(std::string("automatic tiling is paused")));
  EXPECT_EQ(send({"pause"}), "already paused");

  EXPECT_EQ(send({"resume"}), "resume queued");
  EXPECT_TRUE(agent->automatic);
  EXPECT_EQ(send({"resume"}), "already automatic");
  EXPECT_EQ(send({"switch", "3"}), "switch to workspace 3 queued");

  // The switch is in flight: a restart must wait.
  auto sent = commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(send({"restart"}), std::unexpected(std::string("Velloran is busy; retry restart")));
  EXPECT_EQ(send({"pause"}), "pause queued");
  EXPECT_EQ(send({"pause"}), "already paused");
  EXPECT_EQ(send({"resume"}), std::unexpected(std::string("windows are still being restored")));

  EXPECT_EQ(send({"open", "velloran://settings/layout"}), "opened velloran://settings/layout");
  EXPECT_EQ(send({"quit"}), "quit queued");
  auto status = send({"status"});
  ASSERT_TRUE(status.has_value());
  EXPECT_THAT(*status, ::testing::HasSubstr(R"("busy":true)"));
  EXPECT_THAT(*status, ::testing::HasSubstr(R"("mode":"quitting")"));
  EXPECT_EQ(send({"quit"}), std::unexpected(std::string("Velloran is exiting; the request was not queued")));

  // The worker ends the switch; the restore follows, and once every window is back the
  // agent stops the worker and quits.
  (void)worker->results.send(WorkerResult::Executed{CycleStatus{}, RuntimeDebug{}});
  std::uint8_t code = TICK_CONTINUE;
  for (int round = 0; round < 5 && code == TICK_CONTINUE; ++round) {
    bool restored = false;
    for (auto& command : commands()) {
      ASSERT_TRUE(command.get_if<WorkerCommand::RestoreAll>());
      (void)worker->results.send(WorkerResult::Restored{0, std::nullopt});
      restored = true;
    }
    if (restored) worker.reset();  // the worker ends once it is told to stop
    code = agent->tick();
  }
  EXPECT_EQ(code, TICK_QUIT);
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
