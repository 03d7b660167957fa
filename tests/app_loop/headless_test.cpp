// The prepared engine with its real worker thread on the simulated desktop, driven through
// its real control socket while the test ticks the agent. Where the scripted-worker tests
// already pin a reply, these cases keep to what a live worker changes: windows really move,
// the worker really is busy, and quitting really waits for the thread to end.
#include "agent_support.hpp"
#include "support/sim_desktop.hpp"

#include <velloran/app/prepare.hpp>
#include <velloran/macos/spaces.hpp>

#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace velloran::app::app_loop::testing {
namespace {

namespace fs = std::filesystem;
using geometry::Rect;
using ::testing::HasSubstr;

constexpr auto BOUND = 5s;  // real time allowed for any wait on the worker or the socket

// Display 1: 1440 x 900 with a 25-point menu bar.
const Rect VISIBLE{0, 25, 1440, 875};

// The worker thread runs detached and keeps references to the clock and the desktop, so
// they live on the heap and are left alive when the thread does not end in time.
struct World {
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
};

class HeadlessAgentTest : public ::testing::Test {
 protected:
  std::unique_ptr<World> world = std::make_unique<World>();
  sim::Desktop& desktop = world->desktop;
  platform::menu_bar::StatusBar bar;
  fs::path dir;
  test_support::SavedVariable saved_support{"VELLORAN_APPLICATION_SUPPORT"};
  test_support::SavedVariable saved_config{"VELLORAN_CONFIG"};
  std::unique_ptr<MainThreadAgent> agent;
  std::optional<bridge::UiBridge> ui;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-headless-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // The process environment names another folder: the worker must use the one it is given.
    ::setenv("VELLORAN_APPLICATION_SUPPORT", (dir / "process-env").c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);

    desktop.plug_display(display(1, false));
    desktop.set_trusted(true);
    desktop.move_pointer({5, 5});
    launch(10, {{11, {100, 100, 600, 400}}, {12, {200, 150, 600, 400}}});
    launch(20, {{21, {300, 200, 500, 300}}});
    desktop.set_focused_window(10, desktop.window_key(11));
    desktop.activate(10);

    config::Env env{[this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return dir.string();
      return std::nullopt;
    }};
    PrepareOptions options;
    options.env = env;
    options.spawn_worker = real_worker(world->services, world->clock, env);
    auto parts = prepared_parts(std::move(options), bar, ui);
    ASSERT_TRUE(parts);

    AgentContext context;
    context.services = &world->services;
    context.clock = &world->clock;
    context.env = env;
    agent = std::make_unique<MainThreadAgent>(std::move(context), std::move(*parts));
    agent->worker_stop_wait = BOUND;
  }

  void TearDown() override {
    open_gate();
    if (agent && !worker_gone()) agent->stop_worker_and_wait();
    const bool gone = !agent || worker_gone();
    agent.reset();  // removes the socket; its thread ends on the closed listener
    if (!gone) {
      ADD_FAILURE() << "the worker did not end; its clock and desktop are left alive";
      (void)world.release();
    } else {
      EXPECT_FALSE(fs::exists(dir / "process-env")) << "a file went to the process environment's folder";
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }

  void launch(std::int32_t pid, std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
    auto a = test_support::app(pid, fmt::format("app{}", pid), std::move(windows));
    a.focused = a.windows.front().number;
    desktop.launch(a);
  }

  // True when the result channel reads as disconnected: the worker thread has let go of it.
  bool worker_gone() {
    for (;;) {
      auto polled = agent->results.try_recv();
      if (polled) continue;  // a late result of no further use
      return polled.error() == TryRecvError::Disconnected;
    }
  }

  // One command line through the socket, ticking the agent until it is answered.
  std::expected<std::string, std::string> send(std::vector<std::string> words) {
    const fs::path socket = dir / "control.sock";
    auto reply = std::async(std::launch::async, [socket, words] { return control::send_to(socket, words); });
    const auto deadline = std::chrono::steady_clock::now() + 2 * BOUND;
    while (reply.wait_for(1ms) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no reply";
        break;
      }
      agent->tick();
    }
    return reply.get();  // the client gives up on its own within its time-outs
  }

  // Ticks until `done` holds; false when the bound passed first.
  bool tick_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      agent->tick();
      std::this_thread::sleep_for(1ms);  // the worker runs on its own thread
    }
    return true;
  }
  bool idle() const { return std::holds_alternative<dispatch::Idle>(agent->dispatch.state()); }

  Rect frame_of(std::uint32_t number) const { return test_support::frame_of(desktop, number); }
  std::vector<Rect> frames() { return {frame_of(11), frame_of(12), frame_of(21)}; }

  // The three windows cover the visible frame without overlapping.
  static void expect_tiled(const std::vector<Rect>& tiles) {
    std::int64_t area = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Rect& t = tiles[i];
      EXPECT_TRUE(t.x >= VISIBLE.x && t.y >= VISIBLE.y && t.x + t.width <= VISIBLE.x + VISIBLE.width &&
                  t.y + t.height <= VISIBLE.y + VISIBLE.height)
          << fmt::format("{} {} {} {}", t.x, t.y, t.width, t.height);
      area += std::int64_t{t.width} * t.height;
      for (std::size_t j = i + 1; j < tiles.size(); ++j) {
        const Rect& u = tiles[j];
        const bool apart = t.x + t.width <= u.x || u.x + u.width <= t.x || t.y + t.height <= u.y ||
                           u.y + u.height <= t.y;
        EXPECT_TRUE(apart) << "tiles " << i << " and " << j << " overlap";
      }
    }
    EXPECT_EQ(area, std::int64_t{VISIBLE.width} * VISIBLE.height);
  }

  // Tiling resumed and its first retile read back.
  void resume_and_tile() {
    ASSERT_EQ(send({"resume"}), "resume queued");
    ASSERT_TRUE(tick_until([this] { return idle() && agent->runtime_debug && !agent->active_workspaces.empty(); }));
    expect_tiled(frames());
  }

  // A named pipe in place of config.toml holds the worker: the next command it takes sees a
  // new modification time and blocks reading the file until the test writes it.
  void close_gate() {
    ASSERT_EQ(::mkfifo((dir / "config.toml").c_str(), 0600), 0) << std::strerror(errno);
    gate_closed = true;
  }
  void open_gate() {
    if (!gate_closed) return;
    gate_closed = false;
    const auto fifo = dir / "config.toml";
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    int fd = -1;
    // Succeeds only once the worker has the pipe open for reading.
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the worker never read the configuration";
        ::unlink(fifo.c_str());
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
    // Gone before the worker's next look, so it reads the defaults instead of blocking again.
    ::unlink(fifo.c_str());
    const std::string text = "version = 1\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  bool gate_closed = false;
};

TEST_F(HeadlessAgentTest, TilesTheWindowsAndAnswersFromTheLiveRuntime) {
  // Nothing executed yet: the worker has sent no picture of its runtime.
  EXPECT_EQ(send({"debug"}), std::unexpected(std::string("runtime debug state is not ready")));
  const auto untouched = frames();
  EXPECT_EQ(untouched[0], (Rect{100, 100, 600, 400}));

  resume_and_tile();
  EXPECT_EQ(send({"status"}), R"({"active_workspaces":[1],"busy":false,"last_error":null,"mode":"automatic"})");

  auto debug = send({"debug"});
  ASSERT_TRUE(debug.has_value()) << debug.error();
  // The keys in their field order, and every tiled window among the tiles.
  std::size_t at = 0;
  for (const char* key : {"\"frontmost\":", "\"focused\":", "\"active_workspaces\":", "\"displays\":", "\"tiles\":",
                          "\"floating\":", "\"parking_exempt\":", "\"targets\":"}) {
    SCOPED_TRACE(key);
    const auto found = debug->find(key, at);
    ASSERT_NE(found, std::string::npos) << *debug;
    at = found;
  }
  const std::string tiles = debug->substr(debug->find("\"tiles\":"));
  for (std::uint32_t number : {11u, 12u, 21u}) {
    EXPECT_THAT(tiles, HasSubstr(fmt::format("\"window_id\":{}", number))) << *debug;
  }
}

TEST_F(HeadlessAgentTest, PauseRestoresThroughTheWorkerAndASecondPauseIsANoOp) {
  resume_and_tile();
  const auto tiled = frames();

  struct Step {
    std::vector<std::string> words;
    std::expected<std::string, std::string> reply;
    std::function<bool()> settled;  // ticked for until true; none: done once answered
  };
  const auto parked = [this] {
    for (const auto& f : frames()) {
      if (geometry::shows_on(f, std::vector<Rect>{VISIBLE})) return false;
    }
    return true;
  };
  const Step steps[] = {
      // Workspace 2 shown: workspace 1's windows leave the display.
      {{"switch", "2"}, "switch to workspace 2 queued", [&] { return idle() && parked(); }},
      {{"pause"}, "pause queued", nullptr},
      // Asked again before the worker answered the first: nothing more is queued, and the
      // pause's restore comes back from the worker with nothing left pending.
      {{"pause"}, "already paused", [&] { return idle(); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(s.words, " ")));
    EXPECT_EQ(send(s.words), s.reply);
    if (s.settled) {
      EXPECT_TRUE(tick_until(s.settled));
    }
  }
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(send({"status"}), R"({"active_workspaces":[2],"busy":false,"last_error":null,"mode":"paused"})");
  // Every window is back where workspace 1 had tiled it.
  EXPECT_EQ(frames(), tiled);
}

TEST_F(HeadlessAgentTest, RestartWaitsForABusyWorkerAndQuitRestoresEveryWindow) {
  resume_and_tile();
  const auto tiled = frames();
  ASSERT_EQ(send({"switch", "2"}), "switch to workspace 2 queued");
  ASSERT_TRUE(tick_until([this] { return idle() && !geometry::shows_on(frame_of(11), std::vector<Rect>{VISIBLE}); }));

  // The next command holds the worker, so it stays busy for as long as the test needs.
  close_gate();
  ASSERT_EQ(send({"retile"}), "retile queued");
  ASSERT_TRUE(agent->dispatch.occupied());

  struct Step {
    std::vector<std::string> words;
    std::expected<std::string, std::string> reply;
  };
  const Step while_busy[] = {
      {{"restart"}, std::unexpected(std::string("Velloran is busy; retry restart"))},
      {{"status"}, R"({"active_workspaces":[2],"busy":true,"last_error":null,"mode":"automatic"})"},
      {{"quit"}, "quit queued"},
      // The restore waits behind the held command: the worker is still busy.
      {{"status"}, R"({"active_workspaces":[2],"busy":true,"last_error":null,"mode":"quitting"})"},
      {{"restart"}, std::unexpected(std::string("Velloran is busy; retry restart"))},
  };
  for (const auto& s : while_busy) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(s.words, " ")));
    EXPECT_EQ(send(s.words), s.reply);
  }

  // Released, the worker ends the retile, restores every window and is stopped; the tick
  // that quits has waited for the thread to let go of its channels.
  open_gate();
  std::uint8_t code = TICK_CONTINUE;
  const auto deadline = std::chrono::steady_clock::now() + 2 * BOUND;
  while (code == TICK_CONTINUE && std::chrono::steady_clock::now() < deadline) {
    code = agent->tick();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(code, TICK_QUIT);
  EXPECT_TRUE(worker_gone());
  EXPECT_EQ(frames(), tiled);

  // The worker journaled its stop and left the workspace state on disk.
  std::ifstream journal(dir / "journal.jsonl");
  std::string line;
  std::string last;
  while (std::getline(journal, line)) last = line;
  EXPECT_THAT(last, HasSubstr(R"("kind":"stop")"));
  EXPECT_TRUE(fs::exists(dir / "workspace-state.json"));
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
