#include <velloran/app/state_writer.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace velloran::app::state_writer {
namespace {

using namespace std::chrono_literals;

// Waits driven by virtual time. A waiter counts as settled while no notification came
// since it began to wait, which is how a test knows the writer has nothing left to do.
class VirtualWaiter final : public Waiter {
 public:
  explicit VirtualWaiter(std::shared_ptr<base::VirtualClock> clock) : clock_(std::move(clock)) {}

  void wait(std::unique_lock<std::mutex>& lock, std::optional<base::Instant> deadline) override {
    mutex_.store(lock.mutex());
    if (deadline && clock_->now() >= *deadline) return;
    std::uint64_t stamp = notifies_.load();
    waiting_.push_back(stamp);
    changed_.wait(lock);
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), stamp));
  }
  void notify() override {
    notifies_.fetch_add(1);
    changed_.notify_all();
  }

  // Moves time on under the writer's lock, so no waiter misses it.
  void advance(base::Duration d) {
    {
      std::lock_guard guard(*mutex_.load());
      clock_->advance(d);
      notifies_.fetch_add(1);
    }
    changed_.notify_all();
  }

  // True once `n` waiters block with nothing new to look at (real time bound, not a timing rule).
  bool settle(std::size_t n = 1) {
    for (int i = 0; i < 5000; ++i) {
      if (std::mutex* m = mutex_.load()) {
        std::lock_guard guard(*m);
        auto quiet = std::count(waiting_.begin(), waiting_.end(), notifies_.load());
        if (static_cast<std::size_t>(quiet) >= n) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

 private:
  std::shared_ptr<base::VirtualClock> clock_;
  std::condition_variable changed_;
  std::atomic<std::mutex*> mutex_{nullptr};
  std::atomic<std::uint64_t> notifies_{0};
  std::vector<std::uint64_t> waiting_;
};

struct Attempt {
  std::string path;
  std::string contents;
  base::Instant at;
  bool owner_only = false;
};

// Files in memory: which attempts were made, which fail, and a gate that holds a write.
struct FakeDisk {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Attempt> attempts;
  std::map<std::string, std::string> files;
  std::function<bool(const std::string& path, const std::string& contents)> fails = [](auto&, auto&) { return false; };
  std::string gated;  // a write to this path waits for release()
  bool open = false;
  bool in_gate = false;
  base::Duration takes{0};

  void release() {
    std::lock_guard guard(mutex);
    open = true;
    changed.notify_all();
  }
  bool wait_in_gate() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return in_gate; });
  }
  std::vector<std::string> attempted(const std::string& path) {
    std::lock_guard guard(mutex);
    std::vector<std::string> out;
    for (const auto& a : attempts) {
      if (a.path == path) out.push_back(a.contents);
    }
    return out;
  }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return attempts.size();
  }
};

class StateWriterTest : public ::testing::Test {
 protected:
  StateWriter make(bool threaded = true) {
    Options options;
    options.clock = clock.get();
    options.waiter = waiter;
    options.stop_wait = std::chrono::milliseconds::zero();  // the tests join the thread themselves
    options.write_file = [disk = disk, clock = clock](const Path& path, std::string_view contents, bool owner_only)
        -> std::expected<void, std::string> {
      std::unique_lock lock(disk->mutex);
      std::string p = path.string();
      disk->attempts.push_back({p, std::string(contents), clock->now(), owner_only});
      if (p == disk->gated && !disk->open) {
        disk->in_gate = true;
        disk->changed.notify_all();
        disk->changed.wait(lock, [&] { return disk->open; });
      }
      clock->advance(disk->takes);
      if (disk->fails(p, std::string(contents))) return std::unexpected(std::string("disk full"));
      disk->files[p] = std::string(contents);
      return {};
    };
    options.start_thread = [this, threaded](std::function<void()> body) -> std::expected<void, std::string> {
      if (!threaded) return std::unexpected(std::string("no threads left"));
      thread_done = std::async(std::launch::async, std::move(body));
      return {};
    };
    return StateWriter::spawn(std::move(options));
  }

  void TearDown() override {
    if (thread_done.valid()) {
      ASSERT_EQ(thread_done.wait_for(5s), std::future_status::ready);
    }
  }

  std::shared_ptr<base::VirtualClock> clock = std::make_shared<base::VirtualClock>();
  std::shared_ptr<VirtualWaiter> waiter = std::make_shared<VirtualWaiter>(clock);
  std::shared_ptr<FakeDisk> disk = std::make_shared<FakeDisk>();
  std::future<void> thread_done;
};

TEST_F(StateWriterTest, TenEnqueuesWhileBusyCostOneWriteWithTheLastContents) {
  disk->gated = "window-memory.json";
  auto writer = make();
  writer.enqueue("window-memory.json", "m", "window memory", true);
  ASSERT_TRUE(disk->wait_in_gate());
  for (int i = 1; i <= 10; ++i) writer.enqueue("workspace-state.json", fmt::format("v{}", i), "workspace", false);
  disk->release();
  EXPECT_TRUE(writer.flush(5s));
  EXPECT_EQ(disk->attempted("workspace-state.json"), std::vector<std::string>{"v10"});
  EXPECT_TRUE(disk->attempts[0].owner_only);
}

TEST_F(StateWriterTest, FailingWriteIsRetriedWithADoublingDelayThatSuccessResets) {
  disk->fails = [](const std::string& path, const std::string&) { return path == "a"; };
  auto writer = make();
  writer.enqueue("a", "x", "workspace", false);
  ASSERT_TRUE(waiter->settle());
  ASSERT_EQ(disk->count(), 1u);

  auto expect_retry_after = [&](base::Duration delay) {
    std::size_t before = disk->attempted("a").size();
    waiter->advance(delay - 1ms);
    ASSERT_TRUE(waiter->settle());
    EXPECT_EQ(disk->attempted("a").size(), before) << "too early";
    waiter->advance(1ms);
    ASSERT_TRUE(waiter->settle());
    EXPECT_EQ(disk->attempted("a").size(), before + 1) << "not retried";
  };
  for (auto delay : {5s, 10s, 20s, 40s, 60s, 60s}) {
    SCOPED_TRACE(delay.count());
    expect_retry_after(delay);
  }
  writer.enqueue("b", "y", "window memory", false);
  ASSERT_TRUE(waiter->settle());
  EXPECT_EQ(disk->attempted("b").size(), 1u);
  expect_retry_after(5s);
}

TEST_F(StateWriterTest, NewContentsReplaceAFailingWrite) {
  disk->fails = [](const std::string&, const std::string& contents) { return contents == "old"; };
  auto writer = make();
  writer.enqueue("a", "old", "workspace", false);
  ASSERT_TRUE(waiter->settle());
  writer.enqueue("a", "new", "workspace", false);
  ASSERT_TRUE(waiter->settle());
  waiter->advance(120s);
  ASSERT_TRUE(waiter->settle());
  EXPECT_EQ(disk->attempted("a"), (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(disk->files["a"], "new");
}

TEST_F(StateWriterTest, AFailureOvertakenByNewerContentsIsDropped) {
  disk->gated = "a";
  disk->fails = [](const std::string&, const std::string& contents) { return contents == "v1"; };
  auto writer = make();
  writer.enqueue("a", "v1", "workspace", false);
  ASSERT_TRUE(disk->wait_in_gate());
  writer.enqueue("a", "v2", "workspace", false);
  disk->release();
  ASSERT_TRUE(waiter->settle());
  waiter->advance(120s);
  ASSERT_TRUE(waiter->settle());
  EXPECT_EQ(disk->attempted("a"), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_TRUE(writer.flush(1s));
}

TEST_F(StateWriterTest, FlushRetriesOldFailuresOnceAtOnce) {
  std::atomic<bool> b_recovers = false;
  disk->fails = [&](const std::string& path, const std::string&) { return path == "a" || (path == "b" && !b_recovers); };
  auto writer = make();
  writer.enqueue("a", "1", "workspace", false);
  writer.enqueue("b", "2", "window memory", false);
  ASSERT_TRUE(waiter->settle());
  b_recovers = true;
  EXPECT_FALSE(writer.flush(5s));
  EXPECT_EQ(disk->attempted("a").size(), 2u);
  EXPECT_EQ(disk->attempted("b").size(), 2u);
  EXPECT_EQ(disk->files["b"], "2");
}

TEST_F(StateWriterTest, FlushGivesUpAtItsTimeoutWhileAWriteHangs) {
  disk->gated = "a";
  auto writer = make();
  writer.enqueue("a", "1", "workspace", false);
  ASSERT_TRUE(disk->wait_in_gate());
  auto flushed = std::async(std::launch::async, [&] { return writer.flush(5s); });
  ASSERT_TRUE(waiter->settle());
  waiter->advance(4s);
  ASSERT_TRUE(waiter->settle());
  waiter->advance(1s);
  EXPECT_FALSE(flushed.get());
  disk->release();
  EXPECT_TRUE(writer.flush(1s));
}

TEST_F(StateWriterTest, DroppingWritesWhatIsPendingAndAbandonsFailures) {
  disk->fails = [](const std::string& path, const std::string&) { return path == "c"; };
  disk->gated = "x";
  {
    auto writer = make();
    writer.enqueue("c", "lost", "workspace", false);
    ASSERT_TRUE(waiter->settle());
    writer.enqueue("x", "1", "workspace", false);
    ASSERT_TRUE(disk->wait_in_gate());
    writer.enqueue("p1", "2", "workspace", false);
    writer.enqueue("p2", "3", "window memory", false);
  }
  disk->release();
  ASSERT_EQ(thread_done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(disk->files.count("p1") + disk->files.count("p2"), 2u);
  EXPECT_EQ(disk->attempted("c").size(), 1u);
}

TEST_F(StateWriterTest, InlineModeWritesAtOnceAndRetriesOnlyOnFlush) {
  std::atomic<bool> healthy = false;
  disk->fails = [&](const std::string& path, const std::string&) { return path == "a" && !healthy; };
  testing::internal::CaptureStderr();
  auto writer = make(false);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("] state writer unavailable, writing inline: no threads left\n"), std::string::npos) << log;
  EXPECT_FALSE(writer.threaded());

  writer.enqueue("b", "1", "workspace", false);
  EXPECT_EQ(disk->files["b"], "1");
  testing::internal::CaptureStderr();
  writer.enqueue("a", "2", "workspace", false);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("] failed to write workspace state: disk full\n"), std::string::npos) << log;
  EXPECT_EQ(disk->attempted("a").size(), 1u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.flush(1s));
  testing::internal::GetCapturedStderr();
  healthy = true;
  EXPECT_TRUE(writer.flush(1s));
  EXPECT_EQ(disk->attempted("a").size(), 3u);
  EXPECT_TRUE(writer.flush(1s));
  EXPECT_EQ(disk->attempted("a").size(), 3u);
}

TEST_F(StateWriterTest, SlowWritesAreLoggedEvenWhenTheyFail) {
  struct Case {
    base::Duration takes;
    bool fails;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {499ms, false, {}},
      {600ms, false, {"] slow window memory state write: 600ms\n"}},
      {2s, true, {"] failed to write window memory state: disk full\n", "] slow window memory state write: 2000ms\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.takes.count());
    disk->takes = c.takes;
    disk->fails = [&](auto&, auto&) { return c.fails; };
    Shared shared(*clock, waiter, [&](const Path& p, std::string_view contents, bool) -> std::expected<void, std::string> {
      clock->advance(disk->takes);
      if (c.fails) return std::unexpected(std::string("disk full"));
      disk->files[p.string()] = std::string(contents);
      return {};
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(shared, "m", "x", "window memory", false), !c.fails);
    std::string log = testing::internal::GetCapturedStderr();
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << log;
    }
    if (c.lines.empty()) {
      EXPECT_EQ(log, "");
    }
  }
}

TEST(StateWriterFilesTest, WritesRealFilesOnItsThread) {
  auto dir = std::filesystem::temp_directory_path() / fmt::format("state-writer-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    auto writer = StateWriter::spawn();
    EXPECT_TRUE(writer.threaded());
    writer.enqueue(dir / "workspace-state.json", "{\"a\":1}", "workspace", true);
    EXPECT_TRUE(writer.flush(5s));
  }
  std::ifstream in(dir / "workspace-state.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\"a\":1}");
  EXPECT_EQ(std::filesystem::status(dir / "workspace-state.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(dir);
}

TEST(StateWriterFilesTest, DroppingTheWriterWaitsForWhatIsPending) {
  auto dir = std::filesystem::temp_directory_path() / fmt::format("state-writer-drop-{}", ::getpid());
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 20; ++i) {
    auto writer = StateWriter::spawn();
    writer.enqueue(dir / fmt::format("{}.json", i), "{}", "workspace", false);
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::filesystem::exists(dir / fmt::format("{}.json", i))) << i;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velloran::app::state_writer
