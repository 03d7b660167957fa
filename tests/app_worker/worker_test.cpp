// The worker thread's body on the simulated desktop: a real runtime behind a forwarding
// backend that records the journal and can act in the middle of a command, driven over the
// real channels from the test thread. Every wait on the worker has a real-time bound.
#include "support/sim_desktop.hpp"

#include <velloran/app/backend.hpp>
#include <velloran/app/worker.hpp>
#include <velloran/config/config.hpp>
#include <velloran/journal/record.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <platform/sim/desktop.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velloran::app::worker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sim = platform::sim;
namespace jr = velloran::journal;
using geometry::Rect;
using macos::apply::ApplyResult;
using model::PhysicalWindowId;
using test_support::LogCapture;
using test_support::wid;
using workspace::WorkspaceId;

constexpr auto WAIT = 5s;  // real time allowed for any step of the worker

// Main display 1920 x 1080 with a 25-point menu bar.
const Rect MAIN_VISIBLE{0, 25, 1920, 1055};

// What the backend saw, shared with the test because the runtime dies on the worker thread.
struct Seen {
  std::mutex mutex;
  std::vector<jr::JournalEvent> journal;
  int flushes = 0;
  // Runs inside each snapshot, on the worker thread; cleared after it ran once.
  std::function<void()> during_snapshot;

  std::vector<jr::JournalEvent> events() {
    std::lock_guard lock(mutex);
    return journal;
  }
};

class RecordingBackend final : public backend::WorkspaceBackend {
 public:
  RecordingBackend(platform::Services& services, base::Clock& clock, const config::Env& env,
                   std::shared_ptr<Seen> seen)
      : real_(services, clock, env), seen_(std::move(seen)) {}

  void flush_state() override {
    {
      std::lock_guard lock(seen_->mutex);
      ++seen_->flushes;
    }
    real_.flush_state();
  }
  bool focus_window(const PhysicalWindowId& window) override { return real_.focus_window(window); }
  std::optional<macos::RecentInput> recent_input() override { return real_.recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    return real_.persist_parked(parked);
  }
  std::optional<macos::MousePosition> pointer_location() override { return real_.pointer_location(); }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return real_.confirms_set_aside(window); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId& window) override {
    return real_.window_server_frame(window);
  }
  bool any_mouse_button_down() override { return real_.any_mouse_button_down(); }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return real_.onscreen_window_order(); }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) override {
    return real_.persist_window_memory(memory);
  }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) override {
    return real_.persist_workspace_state(state);
  }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId workspace,
                                                             const workspace::DisplaySelector& monitor) override {
    return real_.persist_workspace_monitor(workspace, monitor);
  }
  void journal(const backend::JournalEvent& event) override {
    {
      std::lock_guard lock(seen_->mutex);
      seen_->journal.push_back(event);
    }
    real_.journal(event);
  }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>& target,
                                                                      const DisplayOutputs& outputs,
                                                                      const std::unordered_set<PhysicalWindowId>& held) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(seen_->mutex);
      hook = std::exchange(seen_->during_snapshot, nullptr);
    }
    if (hook) hook();
    return real_.snapshot(target, outputs, held);
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag& cancel) override {
    return real_.apply_managed(placements, context, cancel);
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId& dragged,
                                                     const backend::ApplyContext& context,
                                                     const CancelFlag& cancel) override {
    return real_.apply_managed_during_drag(placements, dragged, context, cancel);
  }

 private:
  backend::MacWorkspaceBackend real_;
  std::shared_ptr<Seen> seen_;
};

// What the factory was handed, for the pass-through checks.
struct FactoryCall {
  runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both;
  std::size_t parked = 0;
  bool saved = false;
};

class WorkerTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  test_support::TempFolder folder{"worker"};
  const fs::path& root = folder.root;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::optional<Sender<WorkerCommand>> commands;
  std::optional<Receiver<WorkerResult>> results;
  std::optional<FactoryCall> factory_call;
  bool factory_fails = false;
  std::thread thread;
  std::future<void> ended;

  WorkerTest() {
    test_support::reset_process_state();
    desktop.plug_display(test_support::wide_desk::main_display());
    desktop.move_pointer({5, 5});
    clock.advance(100s);
  }

  ~WorkerTest() override { finish(); }  // before the folder goes

  config::Env env() const { return folder.env(); }
  fs::path config_file() const { return root / "config.toml"; }

  // A running application whose first window has the focus.
  void launch(std::int32_t pid, std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
    auto a = test_support::app(pid, "app" + std::to_string(pid), std::move(windows));
    if (!a.windows.empty()) a.focused = a.windows.front().number;
    desktop.launch(a);
    desktop.activate(pid);
  }

  // Starts the worker body on a thread of the test's own.
  void start(pair_map::WindowFrames parked = {}, std::optional<workspace::WorkspaceState> saved = std::nullopt,
             runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both) {
    auto [commands_tx, commands_rx] = channel<WorkerCommand>();
    auto [results_tx, results_rx] = channel<WorkerResult>();
    commands.emplace(std::move(commands_tx));
    results.emplace(std::move(results_rx));
    WorkerStart begin{
        .commands = std::move(commands_rx),
        .results = std::move(results_tx),
        .cancel = cancel,
        .scope = scope,
        .parked = std::move(parked),
        .config = config::Config{},
        .saved = std::move(saved),
    };
    RuntimeFactory factory = [this](runtime::ManagedDisplays s, const pair_map::WindowFrames& p, config::Config c,
                                    std::optional<workspace::WorkspaceState> st)
        -> std::unique_ptr<runtime::WorkspaceRuntime> {
      factory_call = FactoryCall{s, p.size(), st.has_value()};
      if (factory_fails) return nullptr;
      return runtime::WorkspaceRuntime::with_backend_config_state(
          services, clock, std::make_unique<RecordingBackend>(services, clock, env(), seen), s, p, std::move(c),
          std::move(st));
    };
    std::promise<void> done;
    ended = done.get_future();
    thread = std::thread([this, begin = std::move(begin), factory = std::move(factory), done = std::move(done),
                          e = env()]() mutable {
      run_worker(std::move(begin), factory, e, clock);
      done.set_value();
    });
  }

  // True once the worker body returned within the bound.
  bool wait_for_end() {
    if (!thread.joinable()) return true;
    if (ended.wait_for(WAIT) != std::future_status::ready) return false;
    thread.join();
    return true;
  }

  // Ends the worker (closing the channels when it did not end by itself) and joins it.
  void finish() {
    if (!thread.joinable()) return;
    if (fs::is_fifo(config_file())) {
      // A worker held on the pipe is let go first.
      if (const int fd = open_pipe_writer(); fd >= 0) ::close(fd);
      fs::remove(config_file());
    }
    if (ended.wait_for(0s) != std::future_status::ready) {
      commands.reset();
      results.reset();
    }
    if (!wait_for_end()) {
      ADD_FAILURE() << "the worker did not end after its channels closed";
      thread.join();  // the suite's own time limit ends a worker that never returns
    }
  }

  DisplayOutputs outputs() {
    auto read = macos::displays::outputs(desktop);
    if (!read) ADD_FAILURE() << "no display list";
    return read ? *read : DisplayOutputs{};
  }
  WorkerCommand retile() { return WorkerCommand::Run{outputs(), WorkerAction::Retile{}}; }

  void send(WorkerCommand command) { ASSERT_TRUE(commands->send(std::move(command)).has_value()); }

  // The next result, waiting at most WAIT.
  std::optional<WorkerResult> next() { return results->recv_for(WAIT); }

  std::expected<CycleStatus, std::string> next_outcome() {
    auto result = next();
    if (!result) return std::unexpected(std::string("no result"));
    const auto* executed = result->get_if<WorkerResult::Executed>();
    if (executed == nullptr) return std::unexpected(std::string("not an Executed result"));
    return executed->outcome;
  }

  std::vector<jr::JournalKind> kinds() {
    std::vector<jr::JournalKind> out;
    for (const auto& e : seen->events()) out.push_back(jr::kind_of(e));
    return out;
  }

  Rect frame_of(std::uint32_t number) const { return test_support::frame_of(desktop, number); }

  // The write end of the pipe at the configuration's path, once the worker opened it to
  // read; -1 when it did not within the bound.
  int open_pipe_writer() {
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    int fd = -1;
    while ((fd = ::open(config_file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(1ms);
    }
    return fd;
  }

  // Writes the configuration file with a chosen modification time (whole seconds).
  void write_config(const std::string& text, std::int64_t mtime_seconds) {
    {
      std::ofstream out(config_file(), std::ios::trunc);
      out << text;
    }
    set_config_time(mtime_seconds);
  }
  void set_config_time(std::int64_t mtime_seconds) {
    using namespace std::chrono;
    const auto at = file_clock::from_sys(sys_seconds(seconds(mtime_seconds)));
    fs::last_write_time(config_file(), at);
  }
};

TEST_F(WorkerTest, ResultsComeBackInCommandOrder) {
  launch(10, {{11, {100, 100, 800, 600}}, {12, {300, 300, 500, 400}}});
  start();
  const auto shown = outputs();
  send(retile());
  send(WorkerCommand::Inventory{shown});
  send(WorkerCommand::RestoreAll{std::nullopt});
  send(WorkerCommand::Run{shown, WorkerAction::Balance{}});
  send(WorkerCommand::UndoArrangement{shown});

  struct Expected {
    const char* what;
    std::size_t index;  // the WorkerResult variant
  };
  const Expected expected[] = {
      {"retile", 0}, {"inventory", 2}, {"restore all", 1}, {"balance", 0}, {"undo arrangement", 1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.what);
    auto result = next();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->index(), e.index);
    if (const auto* executed = result->get_if<WorkerResult::Executed>()) {
      ASSERT_TRUE(executed->outcome.has_value()) << executed->outcome.error();
      EXPECT_EQ(executed->outcome->failed, 0u);
      EXPECT_EQ(executed->outcome->active_workspaces, std::vector{WorkspaceId::from_index(0)});
    }
    if (const auto* inventory = result->get_if<WorkerResult::Inventory>()) {
      EXPECT_FALSE(inventory->inventory.apps.empty());
    }
  }
  // The retile tiled both windows side by side.
  EXPECT_EQ(frame_of(11), (Rect{0, 25, 960, 1055}));
  EXPECT_EQ(frame_of(12), (Rect{960, 25, 960, 1055}));
  EXPECT_FALSE(cancel->load());
}

// The news of each sent result, counted on the worker thread.
std::atomic<int> RESULT_NEWS{0};
void count_result_news() { RESULT_NEWS.fetch_add(1); }

// A retile that ends as the command before it tells the main thread nothing: its result is
// queued without news unless the main thread waits for one. Every other result brings news.
// The news is counted once the worker ended, its results all read.
TEST_F(WorkerTest, ARetileThatChangedNothingBringsNewsOnlyToAWaitingReceiver) {
  launch(10, {{11, {100, 100, 800, 600}}, {12, {300, 300, 500, 400}}});
  start();
  RESULT_NEWS.store(0);
  results->notify_with(&count_result_news);
  (void)results->await(false);
  struct Step {
    const char* what;
    WorkerCommand command;
    bool awaited;  // set once the step before was answered; only before a step that follows a loud one
  };
  const Step steps[] = {
      {"the first retile: news", retile(), false},
      {"the same retile again: quiet", retile(), false},
      {"and again: quiet", retile(), false},
      {"a balance: news", WorkerCommand::Run{outputs(), WorkerAction::Balance{}}, false},
      {"a retile while a reply is awaited: news", retile(), true},
      {"a restore of every window: news", WorkerCommand::RestoreAll{std::nullopt}, true},
      {"the first retile after it: news", retile(), false},
      {"the same retile again: quiet once more", retile(), false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    (void)results->await(step.awaited);
    send(step.command);
    auto result = next();
    ASSERT_TRUE(result);
    if (const auto* executed = result->get_if<WorkerResult::Executed>()) {
      ASSERT_TRUE(executed->outcome.has_value()) << executed->outcome.error();
    }
  }
  commands.reset();
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(RESULT_NEWS.load(), 5 + 1) << "five results with news, and the end of the channel";
}

TEST_F(WorkerTest, EveryWayOfEndingStopsTheThreadAndKeepsTheState) {
  enum class End { Stop, CommandsClosed, ResultsDropped };
  struct Case {
    const char* name;
    End end;
    std::size_t results;  // results received before the end
    bool journals_stop;
  };
  const Case cases[] = {
      {"stop", End::Stop, 1, true},
      {"commands closed", End::CommandsClosed, 2, false},
      {"results dropped", End::ResultsDropped, 0, false},
  };
  std::int32_t pid = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(seen->mutex);
      seen->journal.clear();
    }
    fs::remove_all(root);
    fs::create_directories(root);
    ++pid;
    const auto number = static_cast<std::uint32_t>(pid * 10);
    launch(pid, {{number, {100, 100, 800, 600}}});
    start();
    switch (c.end) {
      case End::Stop:
        send(retile());
        send(WorkerCommand::Stop{});
        send(retile());  // after Stop: never run
        break;
      case End::CommandsClosed:
        // Queued commands are still run before the end is seen.
        send(retile());
        send(retile());
        commands.reset();
        break;
      case End::ResultsDropped:
        results.reset();
        send(retile());
        break;
    }
    for (std::size_t i = 0; i < c.results; ++i) {
      auto outcome = next_outcome();
      EXPECT_TRUE(outcome.has_value()) << outcome.error();
    }
    ASSERT_TRUE(wait_for_end());
    if (results) {
      // Nothing more came: Stop has no answer, and the command after it was not run.
      auto left = results->try_recv();
      ASSERT_FALSE(left.has_value());
      EXPECT_EQ(left.error(), TryRecvError::Disconnected);
    }
    if (commands) {
      EXPECT_FALSE(commands->send(retile()).has_value()) << "the worker still takes commands";
    }

    const auto journal = kinds();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), jr::JournalKind::Start);
    EXPECT_EQ(journal.back() == jr::JournalKind::Stop, c.journals_stop);
    // The writes queued by the retile reached the disk before the thread ended.
    std::ifstream state(root / "workspace-state.json");
    std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(fmt::format("\"window_id\":{}", number)), std::string::npos) << text;

    desktop.quit(pid);
    commands.reset();
    results.reset();
  }
}

TEST_F(WorkerTest, CancelFlagReachesOnlyTheCommandInFlight) {
  launch(10, {{11, {100, 100, 800, 600}}, {12, {300, 300, 500, 400}}});
  start();

  // A flag left raised for an earlier command is cleared as the next one is taken.
  cancel->store(true);
  send(retile());
  auto first = next_outcome();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(frame_of(11), (Rect{0, 25, 960, 1055}));

  // Raised while the retile is in flight (as newer input does), it abandons the retile. A
  // named pipe in place of the configuration holds the worker between taking the command
  // and running it.
  desktop.open_window(10, [] {
    sim::WindowSpec w;
    w.number = 13;
    w.frame = {200, 200, 400, 300};
    return w;
  }());
  ASSERT_EQ(::mkfifo(config_file().c_str(), 0600), 0);
  send(retile());
  const int writer = open_pipe_writer();
  ASSERT_GE(writer, 0) << "the worker never read the configuration";
  cancel->store(true, std::memory_order_release);
  fs::remove(config_file());
  ::close(writer);  // an empty file: the defaults
  auto cancelled = next_outcome();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(is_cancelled(cancelled.error())) << cancelled.error();
  EXPECT_EQ(frame_of(13), (Rect{200, 200, 400, 300}));

  // The next retile runs in full.
  send(retile());
  auto after = next_outcome();
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_NE(frame_of(13), (Rect{200, 200, 400, 300}));
}

TEST_F(WorkerTest, ConfigurationIsReloadedOnceForEveryChangeOfItsTime) {
  write_config("version = 1\n", 1'000);  // there at start: not a change
  launch(10, {{11, {100, 100, 800, 600}}});
  LogCapture log;
  start();

  enum class Step { None, Invalid, Touch, Gaps, Remove, Appear };
  struct Case {
    const char* name;
    Step step;
    std::size_t reloaded;  // running counts after the command
    std::size_t kept;
    Rect frame;
  };
  const Rect gapped{20, 45, 1880, 1015};
  const Case cases[] = {
      {"unchanged since start", Step::None, 0, 0, MAIN_VISIBLE},
      {"invalid file", Step::Invalid, 0, 1, MAIN_VISIBLE},
      {"still invalid, same time", Step::None, 0, 1, MAIN_VISIBLE},
      {"invalid file touched", Step::Touch, 0, 2, MAIN_VISIBLE},
      {"valid file with gaps", Step::Gaps, 1, 2, gapped},
      {"same time again", Step::None, 1, 2, gapped},
      {"file removed", Step::Remove, 2, 2, MAIN_VISIBLE},
      {"still absent", Step::None, 2, 2, MAIN_VISIBLE},
      {"file appears", Step::Appear, 3, 2, gapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.step) {
      case Step::None: break;
      case Step::Invalid: write_config("version = 1\n[settings.gaps]\nouter = 129\n", 2'000); break;
      case Step::Touch: set_config_time(3'000); break;
      case Step::Gaps: write_config("version = 1\n[settings.gaps]\nouter = 20\n", 4'000); break;
      case Step::Remove: fs::remove(config_file()); break;
      case Step::Appear: write_config("version = 1\n[settings.gaps]\nouter = 20\n", 5'000); break;
    }
    send(retile());
    auto outcome = next_outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(log.count("reloaded config"), c.reloaded) << log.text();
    EXPECT_EQ(log.count(fmt::format("kept the previous config: {}: settings.gaps.outer must be between 0 and 128 "
                                    "px, got 129",
                                    config_file().string())),
              c.kept)
        << log.text();
    EXPECT_EQ(frame_of(11), c.frame);
  }
}

TEST_F(WorkerTest, SlowCommandsAreLoggedFromTwoSeconds) {
  launch(10, {{11, {100, 100, 800, 600}}});
  start();
  send(retile());  // the first layout, so the measured ones move nothing
  ASSERT_TRUE(next_outcome().has_value());

  struct Case {
    std::chrono::milliseconds took;
    const char* line;  // none: nothing logged
  };
  const Case cases[] = {
      {1900ms, nullptr},
      {1999ms, nullptr},
      {2000ms, "slow worker command: retile took 2000ms"},
      {2500ms, "slow worker command: retile took 2500ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.took.count());
    LogCapture log;
    {
      std::lock_guard lock(seen->mutex);
      seen->during_snapshot = [this, took = c.took] { clock.advance(took); };
    }
    send(retile());
    ASSERT_TRUE(next_outcome().has_value());
    if (c.line == nullptr) {
      EXPECT_EQ(log.count("slow worker command"), 0u) << log.text();
    } else {
      EXPECT_EQ(log.count(c.line), 1u) << log.text();
    }
  }
}

TEST_F(WorkerTest, StartUpRestoresParkedWindowsOnlyWithoutSavedWorkspaces) {
  const Rect home{300, 200, 600, 400};
  struct Case {
    const char* name;
    bool parked;
    bool saved;
    bool journals_restore;
    Rect frame_after;  // of the one window, which starts off screen
  };
  const Rect away{-5000, 600, 600, 400};
  const Case cases[] = {
      {"nothing parked, nothing saved", false, false, false, away},
      {"parked, nothing saved", true, false, true, home},
      {"parked, workspaces saved", true, true, false, away},
  };
  std::int32_t pid = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(seen->mutex);
      seen->journal.clear();
    }
    ++pid;
    const auto number = static_cast<std::uint32_t>(pid * 10);
    launch(pid, {{number, {-5000, 600, 600, 400}}});
    pair_map::WindowFrames parked;
    if (c.parked) parked.emplace(wid(pid, number), home);
    std::optional<workspace::WorkspaceState> saved;
    if (c.saved) saved = workspace::Workspaces().state();
    start(parked, saved, runtime::ManagedDisplays::Main);
    // One command waited for: the start-up work is done by then.
    send(WorkerCommand::Inventory{outputs()});
    ASSERT_TRUE(next());

    ASSERT_TRUE(factory_call);
    EXPECT_EQ(factory_call->scope, runtime::ManagedDisplays::Main);
    EXPECT_EQ(factory_call->parked, c.parked ? 1u : 0u);
    EXPECT_EQ(factory_call->saved, c.saved);

    const auto events = seen->events();
    ASSERT_FALSE(events.empty());
    const auto* start_event = std::get_if<jr::event::Start>(&events.front());
    ASSERT_NE(start_event, nullptr);
    EXPECT_EQ(start_event->restored_state, c.saved);
    EXPECT_EQ(start_event->parked, c.parked ? 1u : 0u);
    const jr::event::Restore* restore = events.size() > 1 ? std::get_if<jr::event::Restore>(&events[1]) : nullptr;
    EXPECT_EQ(restore != nullptr, c.journals_restore);
    if (restore != nullptr) {
      EXPECT_EQ(*restore, (jr::event::Restore{"startup without saved workspaces", 1, 0}));
    }
    EXPECT_EQ(frame_of(number), c.frame_after);

    commands.reset();
    ASSERT_TRUE(wait_for_end());
    results.reset();
    desktop.quit(pid);
  }
}

TEST_F(WorkerTest, FailedRuntimeFactoryEndsTheWorkerWithoutWork) {
  factory_fails = true;
  start();
  ASSERT_TRUE(wait_for_end());
  EXPECT_TRUE(factory_call);
  // Both channels read as gone, which the main thread takes for a stopped worker.
  auto polled = results->try_recv();
  ASSERT_FALSE(polled.has_value());
  EXPECT_EQ(polled.error(), TryRecvError::Disconnected);
  EXPECT_FALSE(commands->send(WorkerCommand::Stop{}).has_value());
  EXPECT_TRUE(seen->events().empty());
}

}  // namespace
}  // namespace velloran::app::worker
