// The agent at rest on a real X server: an Xvfb of the test's own, 20 windows of the
// project's test client (10 routed to workspace 2), the engine started as the X11 host starts
// it (its real worker, event monitor and probe, the display's window and input services),
// driven the way the host drives its loop but on the agent's manual clock. Once the desktop
// is tiled and quiet, 10 s of that clock pass with nothing happening, and the server's RECORD
// extension, which sees every request of every client, sees none from this process.
#include "agent_support.hpp"

#include <velloran/app/app_loop/start.hpp>

#include <platform/main_queue.hpp>
#include <platform/sim/event_taps.hpp>
#include <platform/x11/desktop.hpp>
#include <platform/x11_input.hpp>

#include <gpu_test/xvfb.hpp>

#include <fmt/format.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <xcb/res.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace velloran::app::app_loop::testing::x11_rest {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr auto BOUND = std::chrono::seconds(60);  // real time for any wait on the desktop

struct Server : gpu_test::XvfbWindow {
  const char* screen() const override { return "1920x1080x24"; }
  void TestBody() override {}
  using XvfbWindow::SetUp;
  using XvfbWindow::TearDown;
  const std::string& display() const { return display_; }
};

// One request the server recorded: whose connection (its resource base) and what.
struct Recorded {
  std::uint32_t client;
  int opcode;
};

// Records the requests of every client of the display through RECORD, on two connections of
// its own; a request from a third connection of its own marks where a stretch begins and ends,
// so nothing sent before the mark is missed and nothing after it is counted.
class RequestRecorder {
 public:
  explicit RequestRecorder(const std::string& display) {
    control_ = XOpenDisplay(display.c_str());
    data_ = XOpenDisplay(display.c_str());
    marker_ = XOpenDisplay(display.c_str());
    if (!control_ || !data_ || !marker_) return;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control_, &major, &minor)) return;
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = 1;
    range->core_requests.last = 127;
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 0xFFFF;
    XRecordClientSpec all = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &all, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    for (Display* d : {control_, data_, marker_}) own_.insert(xcb_get_setup(XGetXCBConnection(d))->resource_id_base);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    reader_ = std::thread([this] { read(); });
    ok_ = context_ != 0;
  }
  ~RequestRecorder() {
    if (reader_.joinable()) {
      if (context_) {
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
      }
      stopping_ = true;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1);
      reader_.join();
    }
    if (context_) XRecordFreeContext(control_, context_);
    for (Display* d : {control_, data_, marker_})
      if (d) XCloseDisplay(d);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  bool ok() const { return ok_; }

  // Everything recorded after this returns counts.
  bool begin() { return mark("VELLORAN_REST_BEGIN"); }
  // What this process's other connections sent since `begin`, as "client:opcode" texts.
  std::optional<std::vector<std::string>> end() {
    if (!mark("VELLORAN_REST_END")) return std::nullopt;
    std::vector<Recorded> got;
    {
      std::lock_guard lock(mutex_);
      got = std::move(between_);
    }
    std::vector<std::string> ours;
    xcb_connection_t* c = XGetXCBConnection(control_);
    for (const Recorded& r : got) {
      const std::optional<std::uint32_t> pid = pid_of(c, r.client);
      // A connection that closed meanwhile cannot be told apart: it counts.
      if (pid && *pid != static_cast<std::uint32_t>(::getpid())) continue;
      ours.push_back(fmt::format("client {:#x} opcode {}", r.client, r.opcode));
    }
    return ours;
  }

 private:
  // Sends a request only the recorder makes and waits until the recording shows it.
  bool mark(const char* name) {
    {
      std::lock_guard lock(mutex_);
      seen_mark_.clear();
    }
    (void)XInternAtom(marker_, name, False);
    std::unique_lock lock(mutex_);
    return marked_.wait_for(lock, BOUND, [&] { return seen_mark_ == name; });
  }

  static std::optional<std::uint32_t> pid_of(xcb_connection_t* c, std::uint32_t client) {
    xcb_res_client_id_spec_t spec{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto* reply = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::uint32_t> pid;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0; xcb_res_client_id_value_next(&it))
      if (xcb_res_client_id_value_value_length(it.data) >= 1) pid = *xcb_res_client_id_value_value(it.data);
    std::free(reply);
    return pid;
  }

  static void intercepted(XPointer closure, XRecordInterceptData* d) {
    auto* self = reinterpret_cast<RequestRecorder*>(closure);
    if (d->category == XRecordFromClient && d->data_len > 0) self->note(d->id_base, d->data, d->data_len * 4);
    XRecordFreeData(d);
  }

  void note(std::uint32_t client, const unsigned char* request, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const int opcode = request[0];
    if (client == xcb_get_setup(XGetXCBConnection(marker_))->resource_id_base) {
      // InternAtom: the name's length at byte 4, the name from byte 8.
      if (opcode == 16 && bytes >= 8) {
        const std::size_t length = request[4] | (request[5] << 8);
        if (8 + length <= bytes) seen_mark_.assign(reinterpret_cast<const char*>(request + 8), length);
        // The stream is in the server's order: what it holds between the marks is the stretch.
        if (seen_mark_ == "VELLORAN_REST_BEGIN") {
          between_.clear();
          counting_ = true;
        } else if (seen_mark_ == "VELLORAN_REST_END") {
          counting_ = false;
        }
        marked_.notify_all();
      }
      return;
    }
    if (own_.contains(client) || !counting_) return;
    between_.push_back(Recorded{client, opcode});
  }

  void read() {
    if (!XRecordEnableContextAsync(data_, context_, intercepted, reinterpret_cast<XPointer>(this))) return;
    while (!stopping_) {
      XRecordProcessReplies(data_);
      pollfd fds[2] = {{ConnectionNumber(data_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (XPending(data_) == 0) (void)::poll(fds, 2, -1);
    }
    XRecordProcessReplies(data_);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  Display* marker_ = nullptr;
  XRecordContext context_ = 0;
  std::set<std::uint32_t> own_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable marked_;
  std::string seen_mark_;
  bool counting_ = false;
  std::vector<Recorded> between_;
};

// The worker runs detached and keeps references to the clock and the services, so they live
// on the heap and are left alive when it does not end in time.
struct World {
  base::VirtualClock clock;
  std::unique_ptr<platform::x11::Desktop> desktop;
  std::optional<platform::x11::InputServices> input;
  std::optional<platform::Services> services;
  platform::sim::UserDefaults defaults;
  platform::login_item::InProcessService login;
};

class X11RestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetUp();
    std::string pattern = (fs::temp_directory_path() / "velloran-x11-rest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "config.toml") << "version = 1\n\n[settings]\nhud = false\n\n[[rules]]\n"
                                        << "bundle_id = \"RestTwo\"\naction = \"route\"\nworkspace = 2\n";
    for (const char* klass : {"restone,RestOne", "resttwo,RestTwo"}) ASSERT_TRUE(launch(klass));

    auto opened = platform::x11::Desktop::open();
    ASSERT_TRUE(opened) << opened.error();
    world_->desktop = std::move(*opened);
    world_->input = platform::x11::open_input_services();
    ASSERT_TRUE(world_->input);
    world_->services.emplace(world_->desktop->services(*world_->input->input));

    config::Env env{[support = dir_.string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return support;
      return std::nullopt;
    }};
    PrepareOptions options;
    options.env = env;
    options.redirect_stderr = false;
    options.install_signals = [](ActionSender) -> std::expected<void, std::string> { return {}; };
    options.spawn_worker = real_worker(*world_->services, world_->clock, env);
    auto prepared = prepare(std::move(options));
    ASSERT_TRUE(prepared) << prepared.error();
    ui_.emplace(std::move(prepared->second));

    AgentContext context;
    context.services = &*world_->services;
    context.clock = &world_->clock;
    context.hotkey_events = world_->input->hotkeys.get();
    context.input_sources = world_->input->layouts.get();
    context.event_taps = world_->input->taps.get();
    context.user_defaults = &world_->defaults;
    context.changes_arrive_as_events = true;
    context.layout_changes = world_->input->layout_changes;
    context.login_service = &world_->login;
    context.env = env;
    context.start.status_bar = &bar_;
    auto& application = platform::appkit::Application::shared();
    application.reset();
    delegate_ = std::make_unique<platform::appkit::Object>(delegate_class("X11RestTestDelegate"));
    application.set_delegate(delegate_.get());
    auto started = std::move(prepared->first).start_main_thread(std::move(context), HostCallbacks{}, false);
    ASSERT_TRUE(started) << started.error();
    agent_.emplace(std::move(*started));
    agent_->worker_stop_wait = std::chrono::seconds(5);
  }

  void TearDown() override {
    if (agent_) agent_->stop_worker_and_wait();
    const bool gone = !agent_ || [&] {
      auto polled = agent_->results.try_recv();
      while (polled) polled = agent_->results.try_recv();
      return polled.error() == TryRecvError::Disconnected;
    }();
    agent_.reset();
    platform::appkit::Application::shared().reset();
    if (!gone) (void)world_.release();  // the worker still holds them
    world_.reset();
    for (pid_t pid : clients_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    server_.TearDown();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Ten windows of one test client, all mapped once it prints.
  bool launch(const char* klass) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{X11_TEST_CLIENT, "--class", klass, "--windows", "10", "--geometry", "400x300+50+50"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned) clients_.push_back(pid);
    pollfd ready{fds[0], POLLIN, 0};
    const bool printed = spawned && ::poll(&ready, 1, static_cast<int>(BOUND / std::chrono::milliseconds(1))) == 1;
    ::close(fds[0]);
    return printed;
  }

  // One turn of the host's loop: the main queue's callbacks, then a tick.
  void turn() {
    platform::main_queue::drain();
    ASSERT_EQ(agent_->tick(), TICK_CONTINUE);
  }

  // Turns the loop, the clock following the agent's deadlines once the worker is free, until
  // the worker is idle, nothing waits on it and the last activity is `quiet` old; false when
  // that never came.
  bool settle(base::Duration quiet) {
    const auto until = steady::now() + BOUND;
    while (steady::now() < until) {
      turn();
      const bool idle = std::holds_alternative<dispatch::Idle>(agent_->dispatch.state());
      if (idle && !agent_->awaits_worker_reply()) {
        if (world_->clock.now() >= agent_->last_activity_at + quiet) return true;
        const base::Instant due = std::min(agent_->next_tick_at(), agent_->last_activity_at + quiet);
        world_->clock.advance(std::max(due.saturating_since(world_->clock.now()), TICK_PERIOD));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the worker runs on its own thread
      }
    }
    return false;
  }

  // 10 s of the agent's clock, the loop ticking whenever it asks to; false when the agent
  // found something to do (an event came late), so the rest did not happen.
  bool rest(int& ticks) {
    const base::Instant end = world_->clock.now() + std::chrono::seconds(10);
    ticks = 0;
    for (;;) {
      const base::Instant due = agent_->next_tick_at();
      if (due >= end) break;
      world_->clock.advance(std::max(due.saturating_since(world_->clock.now()), TICK_PERIOD));
      turn();
      ++ticks;
      if (!std::holds_alternative<dispatch::Idle>(agent_->dispatch.state())) return false;
    }
    world_->clock.advance(end.saturating_since(world_->clock.now()));
    return true;
  }

  Server server_;
  std::unique_ptr<World> world_ = std::make_unique<World>();
  fs::path dir_;
  std::vector<pid_t> clients_;
  platform::menu_bar::StatusBar bar_;
  std::optional<bridge::UiBridge> ui_;
  std::unique_ptr<platform::appkit::Object> delegate_;
  std::optional<MainThreadAgent> agent_;
};

TEST_F(X11RestTest, TenSecondsAtRestWithTwentyWindowsMakeNoRequest) {
  ASSERT_TRUE(agent_->automatic);
  RequestRecorder recorder(server_.display());
  ASSERT_TRUE(recorder.ok()) << "the server has no RECORD";
  // A rest that an event cut short (the last tiling's news arriving late) is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(settle(std::chrono::seconds(6))) << "the agent never settled";
    ASSERT_TRUE(recorder.begin());
    int ticks = 0;
    const bool rested = rest(ticks);
    auto requests = recorder.end();
    ASSERT_TRUE(requests.has_value());
    if (!rested) continue;
    EXPECT_EQ(ticks, 0) << "the loop woke at rest";
    EXPECT_TRUE(requests->empty()) << requests->size() << " requests at rest, the first "
                                   << (requests->empty() ? std::string() : requests->front());
    return;
  }
  FAIL() << "the agent never came to rest";
}

}  // namespace
}  // namespace velloran::app::app_loop::testing::x11_rest
