#include <velloran/app/app_loop/probe.hpp>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace velloran::app::app_loop::probe {
namespace {

namespace fs = std::filesystem;
namespace svc = platform::login_item;
using login_item::LoginItemStatus;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* CUSTOM = R"(version = 1

[settings]
hud = false
menu_bar_icon = "compact"
pause_on_builtin_display = true

[labs]
four_finger_swipe = true
focus_follows_mouse = true
menu_bar_icon_style = true
)";

// The values a valid document gives, as one probe carries them.
struct Values {
  std::uint8_t hud, four_finger_swipe, focus_follows_mouse, pause_on_builtin_display, menu_bar_icon;
};
const Values CUSTOM_VALUES{0, 1, 1, 1, 1};
const Values DEFAULT_VALUES{1, 0, 0, 0, 0};
const Values MARKERS{2, 2, 2, 2, 255};

void expect_values(const Probe& probe, const Values& v) {
  EXPECT_EQ(probe.hud, v.hud);
  EXPECT_EQ(probe.four_finger_swipe, v.four_finger_swipe);
  EXPECT_EQ(probe.focus_follows_mouse, v.focus_follows_mouse);
  EXPECT_EQ(probe.pause_on_builtin_display, v.pause_on_builtin_display);
  EXPECT_EQ(probe.menu_bar_icon, v.menu_bar_icon);
}

class ProbeStateTest : public ::testing::Test {
 protected:
  ProbeStateTest() {
    std::string pattern = (fs::path(::testing::TempDir()) / "velloran-probe-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    path = dir / "config.toml";
    std::string file = path.string();
    readers = readers_for(config::Env{[file](const char* name) -> std::optional<std::string> {
                            if (std::string_view(name) == "VELLORAN_CONFIG") return file;
                            return std::nullopt;
                          }},
                          service);
    auto load = readers.load_config;
    readers.load_config = [this, load] {
      ++loads;
      return load();
    };
  }
  ~ProbeStateTest() override { fs::remove_all(dir); }

  // Writes the file and gives it a time of its own, as an editor saving it would.
  void write(std::string_view text) {
    std::ofstream(path, std::ios::trunc) << text;
    stamp();
  }
  void stamp() {
    ++stamps;
    fs::last_write_time(path, fs::file_time_type::clock::now() + seconds(stamps));
  }

  std::optional<Probe> pass(bool poked = false) {
    return state.next(clock.now(), poked, readers.config_modified(), readers);
  }

  shortcuts::Shortcuts parsed_shortcuts(std::string_view text) {
    auto parsed = config::Config::parse(text);
    EXPECT_TRUE(parsed.has_value());
    return parsed ? parsed->shortcuts : shortcuts::Shortcuts{};
  }

  fs::path dir;
  fs::path path;
  int stamps = 0;
  int loads = 0;
  base::VirtualClock clock;
  svc::InProcessService service;
  Readers readers;
  ProbeState state;
};

TEST_F(ProbeStateTest, FirstPassReportsEverythingThenSilence) {
  write(CUSTOM);
  auto first = pass();
  ASSERT_TRUE(first.has_value());
  expect_values(*first, CUSTOM_VALUES);
  EXPECT_EQ(first->shortcuts, parsed_shortcuts(CUSTOM));
  EXPECT_EQ(first->config_modified, config::modified(config::Env{[&](const char*) -> std::optional<std::string> {
              return path.string();
            }}));
  EXPECT_EQ(first->login, (LoginStatus{LoginItemStatus::Disabled}));

  for (int i = 0; i < 29; ++i) {
    clock.advance(seconds(1));
    EXPECT_EQ(pass(), std::nullopt) << i;
  }
  EXPECT_EQ(loads, 1);
}

TEST_F(ProbeStateTest, EveryChangeOfTheFileTimeIsNewsOnce) {
  write(CUSTOM);
  auto first = pass();
  ASSERT_TRUE(first.has_value());

  struct Case {
    const char* name;
    std::function<void()> change;
    Values values;
    bool has_shortcuts;
    bool has_time;
  };
  const Case cases[] = {
      {"touched, same text", [&] { stamp(); }, CUSTOM_VALUES, true, true},
      {"unparsable", [&] { write("version = 1\n[settings]\nhud = 3\n"); }, MARKERS, false, true},
      {"valid again", [&] { write(CUSTOM); }, CUSTOM_VALUES, true, true},
      {"deleted", [&] { fs::remove(path); }, DEFAULT_VALUES, true, false},
      {"back with the icon lab off", [&] { write("version = 1\n[settings]\nmenu_bar_icon = \"off\"\n"); },
       DEFAULT_VALUES, true, true},
  };
  int expected_loads = loads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(seconds(1));
    c.change();
    auto news = pass();
    ++expected_loads;
    ASSERT_TRUE(news.has_value());
    expect_values(*news, c.values);
    EXPECT_EQ(news->shortcuts.has_value(), c.has_shortcuts);
    EXPECT_EQ(news->config_modified.has_value(), c.has_time);
    EXPECT_FALSE(news->login.has_value());
    clock.advance(seconds(1));
    EXPECT_EQ(pass(), std::nullopt);
    EXPECT_EQ(loads, expected_loads);
  }
}

TEST_F(ProbeStateTest, LoginStateIsCheckedEveryThirtySecondsOrWhenPoked) {
  write(CUSTOM);
  ASSERT_TRUE(pass().has_value());

  service.set_status(svc::ENABLED);
  clock.advance(seconds(29) + milliseconds(999));
  EXPECT_EQ(pass(), std::nullopt);
  clock.advance(milliseconds(1));
  auto changed = pass();
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->login, (LoginStatus{LoginItemStatus::Enabled}));
  // The configuration values ride along even when only the login state is news.
  expect_values(*changed, CUSTOM_VALUES);
  EXPECT_TRUE(changed->config_modified.has_value());

  // An unchanged status at the next check is no news; a poke always is.
  clock.advance(seconds(30));
  EXPECT_EQ(pass(), std::nullopt);
  clock.advance(seconds(1));
  auto poked = pass(true);
  ASSERT_TRUE(poked.has_value());
  EXPECT_EQ(poked->login, (LoginStatus{LoginItemStatus::Enabled}));

  // A poke restarts the 30 seconds.
  service.set_status(svc::REQUIRES_APPROVAL);
  clock.advance(seconds(29));
  EXPECT_EQ(pass(), std::nullopt);
  clock.advance(seconds(1));
  auto approval = pass();
  ASSERT_TRUE(approval.has_value());
  EXPECT_EQ(approval->login, (LoginStatus{LoginItemStatus::RequiresApproval}));

  // Service errors travel as text, and the same text twice is no news.
  service.set_status(42);
  clock.advance(seconds(30));
  auto error = pass();
  ASSERT_TRUE(error.has_value());
  ASSERT_TRUE(error->login.has_value());
  EXPECT_FALSE(error->login->has_value());
  EXPECT_FALSE(error->login->error().empty());
  clock.advance(seconds(30));
  EXPECT_EQ(pass(), std::nullopt);
}

// Runs the thread's body on this thread: each wait first performs the next step of the
// script, then looks at the pokes; a time-out advances the virtual clock by the period.
class ProbeLoopTest : public ProbeStateTest {
 protected:
  static constexpr base::Duration PERIOD = seconds(1);

  void run_script(std::vector<std::function<void()>> script) {
    auto count = readers.config_modified;
    Readers counted = readers;
    counted.config_modified = [this, count] {
      ++passes;
      return count();
    };
    std::size_t next = 0;
    PokeWait wait = [&](Receiver<Poke>& pokes, base::Duration period) {
      if (next == script.size()) return Wake::Closed;
      script[next++]();
      Wake wake = wait_for_pokes(pokes, base::Duration(0));
      if (wake == Wake::TimedOut) clock.advance(period);
      return wake;
    };
    run(probe_sender, std::move(poke_receiver), PERIOD, clock, counted, wait);
  }

  std::vector<Probe> received() {
    std::vector<Probe> out;
    while (auto probe = probe_receiver->try_recv()) out.push_back(std::move(*probe));
    return out;
  }

  std::pair<Sender<Probe>, Receiver<Probe>> probe_channel = channel<Probe>();
  Sender<Probe> probe_sender = probe_channel.first;
  std::optional<Receiver<Probe>> probe_receiver{std::move(probe_channel.second)};
  std::pair<Sender<Poke>, Receiver<Poke>> poke_channel = channel<Poke>();
  Sender<Poke> poke_sender = poke_channel.first;
  Receiver<Poke> poke_receiver = std::move(poke_channel.second);
  int passes = 0;
};

TEST_F(ProbeLoopTest, ABurstOfPokesCostsOneExtraPass) {
  write(CUSTOM);
  auto quiet = [] {};
  auto burst = [&] {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(poke_sender.send(Poke{}));
  };
  run_script({quiet, burst, quiet});
  // Start, after a time-out, after the burst, after a time-out.
  EXPECT_EQ(passes, 4);
  auto probes = received();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_TRUE(probes[0].login.has_value());
  EXPECT_TRUE(probes[1].login.has_value());
  EXPECT_EQ(probes[1].config_modified, probes[0].config_modified);
  EXPECT_EQ(loads, 1);
}

TEST_F(ProbeLoopTest, EndsWhenTheMainThreadStopsListening) {
  write(CUSTOM);
  auto quiet = [] {};
  std::vector<std::function<void()>> script{quiet, [&] {
                                               probe_receiver.reset();
                                               write(CUSTOM);
                                             }};
  // Enough further steps that only the failed send can end the loop early.
  for (int i = 0; i < 10; ++i) script.push_back(quiet);
  run_script(script);
  EXPECT_EQ(passes, 3);
}

TEST(WaitForPokes, BurstsCountOnceAndClosingEndsTheWait) {
  auto [sender, receiver] = channel<Poke>();
  EXPECT_EQ(wait_for_pokes(receiver, base::Duration(0)), Wake::TimedOut);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.send(Poke{}));
  EXPECT_EQ(wait_for_pokes(receiver, base::Duration(0)), Wake::Poked);
  EXPECT_EQ(wait_for_pokes(receiver, base::Duration(0)), Wake::TimedOut);
  ASSERT_TRUE(sender.send(Poke{}));
  { auto gone = std::move(sender); }
  EXPECT_EQ(wait_for_pokes(receiver, base::Duration(0)), Wake::Poked);
  // Closed wakes at once even with a long period.
  EXPECT_EQ(wait_for_pokes(receiver, std::chrono::hours(1)), Wake::Closed);
}

// What the spawned thread reads; shared so it outlives the detached thread.
struct FakeWorld {
  std::atomic<int> login{static_cast<int>(LoginItemStatus::Disabled)};
  std::atomic<int> logins_read{0};
};

Readers fake_readers(std::shared_ptr<FakeWorld> world) {
  return Readers{
      .config_modified = [] { return std::optional<FileTime>(FileTime(7)); },
      .load_config = [] { return std::expected<config::Config, std::string>(config::Config{}); },
      .login_status =
          [world] {
            world->logins_read.fetch_add(1);
            return LoginStatus(static_cast<LoginItemStatus>(world->login.load()));
          },
  };
}

TEST(ProbeSpawn, ReportsAtOnceAndAgainWhenPoked) {
  auto world = std::make_shared<FakeWorld>();
  // A period long enough that only pokes wake the thread during the test.
  SpawnOptions options;
  options.readers = fake_readers(world);
  Prober prober = spawn(std::chrono::hours(1), std::move(options));
  auto first = prober.probes.recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->config_modified, FileTime(7));
  EXPECT_EQ(first->login, (LoginStatus{LoginItemStatus::Disabled}));
  expect_values(*first, DEFAULT_VALUES);

  world->login = static_cast<int>(LoginItemStatus::RequiresApproval);
  prober.refresh_login();
  auto poked = prober.probes.recv();
  ASSERT_TRUE(poked.has_value());
  EXPECT_EQ(poked->login, (LoginStatus{LoginItemStatus::RequiresApproval}));
}

// A watched configuration: the thread passes when the file changes or a poke rings, however
// long its period, and a write of another file in the folder costs no pass.
TEST(ProbeSpawn, AWatchedConfigurationIsReadWhenItChangesAndNotOnATimer) {
  std::string pattern = (fs::temp_directory_path() / "velloran-probe-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path file = dir / "config.toml";
  std::ofstream(file) << "version = 1\n";
  struct Passes {
    std::atomic<int> count{0};
  };
  auto passes = std::make_shared<Passes>();
  auto world = std::make_shared<FakeWorld>();
  SpawnOptions options;
  options.readers = fake_readers(world);
  options.readers.config_modified = [passes, file]() -> std::optional<FileTime> {
    passes->count.fetch_add(1);
    std::error_code ec;
    const auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::duration_cast<FileTime>(time.time_since_epoch());
  };
  options.watch = file;
  Prober prober = spawn(std::chrono::hours(1), std::move(options));
  ASSERT_NE(prober.bell, nullptr);
  constexpr auto BOUND = std::chrono::seconds(10);
  auto first = prober.probes.recv_for(BOUND);
  ASSERT_TRUE(first.has_value());
  const auto first_time = first->config_modified;
  EXPECT_EQ(passes->count.load(), 1);

  // Another file of the folder first, then the configuration: one pass, for the second.
  std::ofstream(dir / "agent.log") << "a line\n";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  auto changed = prober.probes.recv_for(BOUND);
  ASSERT_TRUE(changed.has_value()) << "the change was not noticed";
  EXPECT_NE(changed->config_modified, first_time);
  EXPECT_FALSE(changed->login.has_value());
  EXPECT_EQ(passes->count.load(), 2);

  world->login = static_cast<int>(LoginItemStatus::Enabled);
  prober.refresh_login();
  auto poked = prober.probes.recv_for(BOUND);
  ASSERT_TRUE(poked.has_value()) << "the poke did not wake the thread";
  EXPECT_EQ(poked->login, (LoginStatus{LoginItemStatus::Enabled}));
  EXPECT_EQ(passes->count.load(), 3);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The watch wakes for the file alone: the log's writes beside it queue nothing, and it keeps
// following the name through a replacement, a removal and a new file.
TEST(ConfigWatch, HearsTheFileAloneAndFollowsItsName) {
  std::string pattern = (fs::temp_directory_path() / "velloran-config-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path file = dir / "config.toml";
  std::ofstream(file) << "version = 1\n";
  std::ofstream(dir / "agent.log") << "started\n";
  ConfigWatch watch(file);
  ASSERT_FALSE(watch.broken());
  auto queued = [&] {
    pollfd p{watch.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  auto touch = [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) + seconds(5)); };
  auto replace = [&](const fs::path& f, const char* text) {
    std::ofstream(dir / "next.tmp") << text;
    fs::rename(dir / "next.tmp", f);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool concerns;
    bool queues;
  };
  const Case cases[] = {
      {"a line appended to the log", [&] { std::ofstream(dir / "agent.log", std::ios::app) << "a line\n"; }, false, false},
      {"a state file replaced beside it", [&] { replace(dir / "state.json", "{}"); }, false, true},
      {"the file touched", [&] { touch(file); }, true, true},
      {"the file written in place", [&] { std::ofstream(file, std::ios::app) << "# more\n"; }, true, true},
      {"the file replaced", [&] { replace(file, "version = 2\n"); }, true, true},
      {"the replacement touched", [&] { touch(file); }, true, true},
      {"the file removed", [&] { fs::remove(file); }, true, true},
      {"the file made again", [&] { std::ofstream(file) << "version = 3\n"; }, true, true},
      {"the new file touched", [&] { touch(file); }, true, true},
      {"the log again", [&] { std::ofstream(dir / "agent.log", std::ios::app) << "a line\n"; }, false, false},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(queued(), c.queues) << c.what;
    EXPECT_EQ(watch.take(), c.concerns) << c.what;
    EXPECT_FALSE(watch.broken()) << c.what;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(ProbeSpawn, AThreadThatCannotStartIsLoggedAndLeavesADeadChannel) {
  auto world = std::make_shared<FakeWorld>();
  ::testing::internal::CaptureStderr();
  SpawnOptions options;
  options.readers = fake_readers(world);
  options.start = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  Prober prober = spawn(seconds(1), std::move(options));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("] settings probe unavailable: Resource temporarily unavailable\n"), std::string::npos) << log;
  auto polled = prober.probes.try_recv();
  ASSERT_FALSE(polled.has_value());
  EXPECT_EQ(polled.error(), TryRecvError::Disconnected);
  prober.refresh_login();
  EXPECT_EQ(world->logins_read.load(), 0);
}

}  // namespace
}  // namespace velloran::app::app_loop::probe
