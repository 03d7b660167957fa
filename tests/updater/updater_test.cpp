#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velloran/updater/receipt.hpp>
#include <velloran/updater/updater.hpp>

#include <base/clock.hpp>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace u = velloran::updater;
using updater_test::BundleSpec;
using updater_test::read_file;
using updater_test::sha256_of;
using updater_test::SigningKey;
using updater_test::TempDir;
using updater_test::TestServer;
using updater_test::write_file;
using K = u::UiUpdateStatus::Kind;

// What the updater thread tells the test: each wait it begins and each log line.
struct Recorder {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<base::Instant> waits;
  std::vector<std::string> lines;
  std::atomic<int> channel{0};
};

class UpdaterThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = TestServer::start(why_).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no HTTPS test service: " << why_;
    for (const auto& e : fs::directory_iterator(server_->www())) fs::remove_all(e.path());
    server_->clear_access_log();
    bundle_ = make_running(root_.path() / "Applications");
  }

  fs::path make_running(const fs::path& apps) {
    BundleSpec old_spec;
    old_spec.executable = "#!/bin/sh\necho old\n";
    return updater_test::make_bundle(apps, key_, old_spec);
  }

  u::Settings settings(const fs::path& bundle) {
    u::Settings s;
    s.base_url = server_->base_url();
    s.transport.ca_bundle = server_->ca_file();
    s.transport.manifest_timeout = std::chrono::seconds(5);
    s.transport.archive_timeout = std::chrono::seconds(5);
    s.public_key = key_.public_key();
    auto rec = rec_;
    s.load_channel = [rec]() -> std::optional<u::UpdateChannel> {
      int c = rec->channel.load();
      if (c < 0) return std::nullopt;
      return static_cast<u::UpdateChannel>(c);
    };
    s.support_dir = root_.path() / "support";
    s.clock = clock_;
    s.log_sink = [rec](std::string_view line) {
      std::lock_guard lock(rec->mutex);
      rec->lines.emplace_back(line);
    };
    s.executable = bundle / "Contents/MacOS/velloran-agent";
    s.executable_sha256 = sha256_of(read_file(*s.executable));
    s.on_wait = [rec](base::Instant deadline) {
      std::lock_guard lock(rec->mutex);
      rec->waits.push_back(deadline);
      rec->cv.notify_all();
    };
    return s;
  }

  // Seconds of the next wait the thread begins (it is waiting once this returns).
  double next_wait() {
    std::unique_lock lock(rec_->mutex);
    bool got = rec_->cv.wait_for(lock, std::chrono::seconds(30), [&] { return !rec_->waits.empty(); });
    if (!got) {
      ADD_FAILURE() << "the updater thread never waited";
      return -1;
    }
    base::Instant deadline = rec_->waits.front();
    rec_->waits.pop_front();
    return std::chrono::duration<double>(deadline.saturating_since(clock_->now())).count();
  }
  // Lets the current wait run out on the virtual clock.
  void elapse(double seconds, u::Updater& updater) {
    clock_->advance(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds)));
    updater.shared()->poke();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(rec_->mutex);
    return rec_->lines;
  }

  void serve_manifest(const std::string& channel, std::uint64_t sequence, const std::string& version,
                      const std::string& url, const std::string& sha, std::uint64_t size) {
    write_file(server_->www() / "velloran/desktop" / (channel + ".json"),
               fmt::format(R"({{"schema":1,"app":"velloran","artifact":"desktop","channel":"{}","sequence":{},
                  "published_at":"now","release":{{"version":"{}","rollout_percent":100,"distributions":[],
                  "targets":{{"macos-arm64":{{"url":"{}","size":{},"sha256":"{}"}}}}}}}})",
                           channel, sequence, version, url, size, sha));
    // nginx tags by size and whole-second mtime: keep every rewrite distinguishable.
    fs::last_write_time(server_->www() / "velloran/desktop" / (channel + ".json"),
                        fs::file_time_type::clock::now() + std::chrono::seconds(++rewrites_));
  }
  // Serves a signed 0.4.0 archive and a manifest offering it; returns the archive's digest.
  std::string serve_update(const std::string& channel = "stable", std::uint64_t sequence = 7) {
    TempDir scratch;
    updater_test::make_bundle(scratch.path(), key_);
    fs::path zip = server_->www() / "velloran/files/velloran-0.4.0.zip";
    fs::create_directories(zip.parent_path());
    updater_test::zip_entries(scratch.path(), {"Velloran.app"}, zip);
    std::string content = read_file(zip);
    serve_manifest(channel, sequence, "0.4.0", "../files/velloran-0.4.0.zip", sha256_of(content), content.size());
    return sha256_of(content);
  }

  static TestServer* server_;
  static std::string why_;
  int rewrites_ = 0;
  TempDir root_;
  fs::path bundle_;
  SigningKey key_;
  std::shared_ptr<base::VirtualClock> clock_ = std::make_shared<base::VirtualClock>();
  std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
};
TestServer* UpdaterThread::server_ = nullptr;
std::string UpdaterThread::why_;

TEST_F(UpdaterThread, ScheduleBacksOffThenRecovers) {
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  EXPECT_EQ(updater.status().kind, K::Idle);
  elapse(10, updater);
  // The service has no manifest yet: 300, 600, 1200, 2400, 2400 seconds apart.
  const double expected[] = {300, 600, 1200, 2400, 2400};
  double got = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    got = next_wait();
    EXPECT_EQ(got, expected[i]);
    EXPECT_EQ(updater.status().kind, K::Failed);
    if (i + 1 < std::size(expected)) elapse(got, updater);
  }
  // The first successful check returns to the hourly period.
  serve_manifest("stable", 7, "0.3.7", "../files/x.zip", std::string(64, 'a'), 10);
  elapse(got, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status().kind, K::UpToDate);
  auto log = lines();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0], "[1700000010.000] updater: check failed: the update service answered HTTP 404\n");
  EXPECT_EQ(log[1], "[1700000310.000] updater: check failed: the update service answered HTTP 404\n");
}

TEST_F(UpdaterThread, DevChannelBacksOffToItsPeriod) {
  rec_->channel = 1;
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  for (double expected : {300, 600, 900, 900}) {
    double got = next_wait();
    EXPECT_EQ(got, expected);
    elapse(got, updater);
  }
  EXPECT_EQ(next_wait(), 900);
}

TEST_F(UpdaterThread, CheckNowEndsTheFirstWait) {
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  updater.check_now();
  EXPECT_EQ(updater.status().kind, K::Checking);
  EXPECT_EQ(next_wait(), 300);
  EXPECT_EQ(lines().at(0), "[1700000000.000] updater: check failed: the update service answered HTTP 404\n");
}

TEST_F(UpdaterThread, StagesKeepsAndInstalls) {
  std::string sha = serve_update();
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status(), (u::UiUpdateStatus{K::Ready, "0.4.0", "", false}));
  fs::path staging = bundle_.parent_path() / ".Velloran-update-0.4.0-" += sha.substr(0, 12);
  ASSERT_TRUE(fs::exists(staging / "Velloran.app"));
  EXPECT_FALSE(fs::exists(root_.path() / "support/updates" / sha));  // archive pruned once unpacked
  EXPECT_EQ((fs::status(root_.path() / "support/updates").permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_NE(lines().back().find("updater: 0.4.0 is ready to install"), std::string::npos);

  // The same archive offered again leaves the staged bundle alone.
  auto stamp = fs::last_write_time(staging);
  server_->clear_access_log();
  elapse(3600, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status().kind, K::Ready);
  EXPECT_EQ(fs::last_write_time(staging), stamp);
  EXPECT_EQ(server_->access_log().find("/velloran/files/"), std::string::npos);

  auto before = updater.generation();
  auto installed = updater.install_staged(false);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_FALSE(installed->restart_notice);
  EXPECT_GT(updater.generation(), before);
  EXPECT_EQ(updater.status().kind, K::Restarting);
  EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/velloran-agent"), "#!/bin/sh\necho new\n");
  auto receipt = read_file(root_.path() / "support/updates/installed.json");
  EXPECT_NE(receipt.find(sha), std::string::npos);
  EXPECT_EQ(updater.install_staged(false).error(), "no update is ready");
  updater.check_now();  // final phase: nothing moves
  EXPECT_EQ(updater.status().kind, K::Restarting);
}

TEST_F(UpdaterThread, FailedInstallKeepsTheOldBundle) {
  std::string sha = serve_update();
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 3600);
  ASSERT_EQ(updater.status().kind, K::Ready);
  fs::path staging = bundle_.parent_path() / (".Velloran-update-0.4.0-" + sha.substr(0, 12));
  write_file(staging / "Velloran.app/Contents/MacOS/velloran-agent", "#!/bin/sh\necho changed\n");
  auto result = updater.install_staged(true);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("the update's code signature is not")) << result.error();
  EXPECT_EQ(updater.status(), (u::UiUpdateStatus{K::Failed, "", "", true}));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/velloran-agent"), "#!/bin/sh\necho old\n");
  // The receipt written before the swap does not match this executable.
  EXPECT_EQ(u::running_receipt(root_.path() / "support/updates", sha256_of("#!/bin/sh\necho old\n")), std::nullopt);
  // The thread keeps running: a later check stages the update again.
  elapse(3600, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status().kind, K::Ready);
}

TEST_F(UpdaterThread, UnscheduledRelaunchStillCountsAsInstalled) {
  std::string sha = serve_update();
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 3600);
  ASSERT_EQ(updater.status().kind, K::Ready);  // also: the thread now sits in its wait, lock released
  // In a child process whose environment is too large to start the relaunch shell.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("VELLORAN_TEST_BALLAST", std::string(200'000, 'x').c_str(), 1);
    auto result = updater.install_staged(true);
    bool ok = result && result->restart_notice &&
              result->restart_notice->find("couldn't schedule the relaunch: ") != std::string::npos &&
              updater.status().kind == K::RestartRequired;
    updater.check_now();  // never back to offering the same archive
    ok = ok && updater.status().kind == K::RestartRequired && !updater.install_staged(true);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/velloran-agent"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdaterThread, ChannelSwitchWaitsForConsent) {
  rec_->channel = 1;  // a stable build configured for dev
  std::string sha = serve_update("dev");
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 900);
  EXPECT_EQ(updater.status(), (u::UiUpdateStatus{K::ChannelSwitch, "0.4.0", "dev", false}));
  EXPECT_FALSE(fs::exists(root_.path() / "support/updates" / sha));
  updater.accept_switch();
  EXPECT_EQ(next_wait(), 900);
  EXPECT_EQ(updater.status(), (u::UiUpdateStatus{K::Ready, "0.4.0", "", false}));

  // Back to stable: the dev update is not installed, and is dropped.
  rec_->channel = 0;
  EXPECT_EQ(updater.install_staged(true).error(), "no update is ready");
  EXPECT_EQ(updater.status().kind, K::Idle);
  EXPECT_FALSE(fs::exists(bundle_.parent_path() / (".Velloran-update-0.4.0-" + sha.substr(0, 12))));
}

TEST_F(UpdaterThread, ReadOnlyCopyOffersTheDownload) {
  fs::path translocated = root_.path() / "private/var/AppTranslocation/1234/d";
  fs::path bundle = make_running(translocated);
  fs::create_directories(translocated / ".Velloran-update-0.1.0-000000000000");
  serve_update();
  auto updater = u::Updater::start(settings(bundle));
  EXPECT_EQ(next_wait(), 10);
  EXPECT_TRUE(fs::exists(translocated / ".Velloran-update-0.1.0-000000000000"));
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status(), (u::UiUpdateStatus{K::Available, "0.4.0", "", false}));
  EXPECT_EQ(updater.download_url(), server_->base_url() + "/velloran/files/velloran-0.4.0.zip");
  EXPECT_EQ(server_->access_log().find("/velloran/files/"), std::string::npos);
}

TEST_F(UpdaterThread, RefusesRollbacksAndForeignAddresses) {
  serve_manifest("stable", 7, "0.3.7", "../files/x.zip", std::string(64, 'a'), 10);
  auto updater = u::Updater::start(settings(bundle_));
  EXPECT_EQ(next_wait(), 10);
  elapse(10, updater);
  EXPECT_EQ(next_wait(), 3600);
  EXPECT_EQ(updater.status().kind, K::UpToDate);
  struct Case {
    std::uint64_t sequence;
    std::string url;
    std::string logged;
  };
  const Case cases[] = {
      {6, "../files/x.zip", "check failed: the update manifest was rejected: rollback"},
      {8, "velloran-0.4.0.zip", "check failed: the update URL velloran-0.4.0.zip is not the release service's"},
      {9, "../files/%2e%2e/%2e%2e/x.zip", "check failed: the update URL ../files/%2e%2e/%2e%2e/x.zip is not the "
                                          "release service's"},
  };
  double wait = 3600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    serve_manifest("stable", c.sequence, "0.4.0", c.url, std::string(64, 'a'), 10);
    elapse(wait, updater);
    wait = next_wait();
    EXPECT_EQ(updater.status().kind, K::Failed);
    auto log = lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(c.logged), std::string::npos) << log.back();
  }
}

TEST_F(UpdaterThread, OffWhenDisabledOrOutsideABundle) {
  ::setenv("VELLORAN_DISABLE_UPDATES", "1", 1);
  auto disabled = u::Updater::start(settings(bundle_));
  ::unsetenv("VELLORAN_DISABLE_UPDATES");
  fs::path loose = root_.path() / "bin/velloran-agent";
  write_file(loose, "x");
  u::Settings outside = settings(bundle_);
  outside.executable = loose;
  auto unbundled = u::Updater::start(outside);
  u::Settings no_service = settings(bundle_);
  no_service.base_url.clear();
  auto unconfigured = u::Updater::start(no_service);
  for (u::Updater* up : {&disabled, &unbundled, &unconfigured}) {
    EXPECT_EQ(up->status().kind, K::Unavailable);
    up->check_now();
    EXPECT_EQ(up->status().kind, K::Unavailable);
    EXPECT_EQ(up->install_staged(false).error(), "no update is ready");
    EXPECT_EQ(up->download_url(), std::nullopt);
  }
  {
    // Released before `on` starts: its thread records waits under this lock, and ending it
    // joins that thread.
    std::lock_guard lock(rec_->mutex);
    EXPECT_TRUE(rec_->waits.empty());  // no thread ran
  }

  // "true" or "01" leave updates on.
  ::setenv("VELLORAN_DISABLE_UPDATES", "01", 1);
  auto on = u::Updater::start(settings(bundle_));
  ::unsetenv("VELLORAN_DISABLE_UPDATES");
  EXPECT_EQ(on.status().kind, K::Idle);
}

TEST(DownloadUrl, OnlyOnTheReleaseService) {
  TempDir dir;
  u::Settings s;
  s.base_url = "https://releases.test";
  s.executable = dir.path() / "velloran-agent";
  auto updater = u::Updater::start(s);
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://releases.test/velloran/files/x.zip", true},
      {"http://releases.test/velloran/files/x.zip", false},
      {"https://releases.test.example/velloran/files/x.zip", false},
      {"https://elsewhere.test/velloran/files/x.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    updater.shared()->core.phase = u::phase::Available{"0.4.0", c.url};
    EXPECT_EQ(updater.download_url().has_value(), c.opened);
  }
  updater.shared()->core.phase = u::phase::Idle{};
  EXPECT_EQ(updater.download_url(), std::nullopt);
}

TEST(SharedState, FinalPhasesStayButGenerationMoves) {
  u::Shared shared;
  shared.core.phase = u::phase::Installing{};
  shared.set_phase(u::phase::Failed{});
  EXPECT_TRUE(std::holds_alternative<u::phase::Installing>(shared.core.phase));
  EXPECT_EQ(shared.generation.load(), 1u);
  shared.core.phase = u::phase::Idle{};
  shared.set_phase(u::phase::UpToDate{});
  EXPECT_TRUE(std::holds_alternative<u::phase::UpToDate>(shared.core.phase));
}

}  // namespace
