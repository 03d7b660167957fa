#pragma once
// Takes state-file writes off the worker thread: the latest contents per path win, failed
// writes are retried with a growing delay, and a flush waits until everything is on disk.
#include <base/clock.hpp>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::app::state_writer {

using Path = std::filesystem::path;

// How the writer blocks: until notified or a deadline on the writer's clock. A wait may
// return early; callers re-check their state.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void wait(std::unique_lock<std::mutex>& lock, std::optional<base::Instant> deadline) = 0;
  virtual void notify() = 0;
};

// Real waits on a condition variable, deadlines read from `clock`.
class ClockWaiter final : public Waiter {
 public:
  explicit ClockWaiter(base::Clock& clock) : clock_(clock) {}
  void wait(std::unique_lock<std::mutex>& lock, std::optional<base::Instant> deadline) override;
  void notify() override { changed_.notify_all(); }

 private:
  base::Clock& clock_;
  std::condition_variable changed_;
};

// Writes one file whole; the error text goes into the log.
using WriteFile = std::function<std::expected<void, std::string>(const Path&, std::string_view contents,
                                                                 bool owner_only)>;
// Starts the writer thread running the given body; an error text when it cannot.
using StartThread = std::function<std::expected<void, std::string>(std::function<void()> body)>;

struct PendingWrite {
  std::string contents;
  std::string_view label;  // "workspace" or "window memory"
  bool owner_only = false;
};

struct FailedWrite {
  std::string contents;
  std::string_view label;
  bool owner_only = false;
  std::uint64_t sequence = 0;  // the attempt that failed
};

// Paths in component order.
struct PathLess {
  bool operator()(const Path& a, const Path& b) const { return a.compare(b) < 0; }
};

struct Queue {
  std::map<Path, PendingWrite, PathLess> pending;
  std::map<Path, FailedWrite, PathLess> failed;
  std::uint64_t sequence = 0;
  bool writing = false;
  bool stopping = false;

  // Moves every failure of an attempt up to `mark` back to pending, unless newer contents
  // are already pending; true when anything left `failed`.
  bool requeue_failed_through(std::uint64_t mark);
};

// What the handle and the thread share.
struct Shared {
  Shared(base::Clock& clock, std::shared_ptr<Waiter> changed, WriteFile write_file)
      : clock(clock), changed(std::move(changed)), write_file(std::move(write_file)) {}

  std::mutex mutex;
  Queue queue;
  base::Clock& clock;
  std::shared_ptr<Waiter> changed;
  WriteFile write_file;
  bool exited = false;  // the thread's loop has returned
  std::condition_variable exited_changed;
};

// What a writer runs on; the defaults are the real clock, files and threads.
struct Options {
  base::Clock* clock = nullptr;
  std::shared_ptr<Waiter> waiter;
  WriteFile write_file;
  StartThread start_thread;
  // How long dropping the writer waits, in real time, for its thread to write what is
  // pending; past it the thread is left to finish alone.
  std::chrono::milliseconds stop_wait = std::chrono::seconds(2);
};

inline constexpr std::string_view THREAD_NAME = "velloran-state-writer";

class StateWriter {
 public:
  // Starts the "velloran-state-writer" thread; writes inline when it cannot start.
  static StateWriter spawn();
  static StateWriter spawn(Options options);

  StateWriter(StateWriter&&) noexcept = default;
  StateWriter& operator=(StateWriter&&) = delete;
  // Asks the thread to stop once what is pending has been written, and waits a little for it
  // so that it does not outlive what the process tears down at exit.
  ~StateWriter();

  // `label` is a static text ("workspace", "window memory") naming the file in log lines.
  void enqueue(Path path, std::string contents, std::string_view label, bool owner_only);
  // True when every queued write and every earlier failure is on disk within `timeout`.
  bool flush(base::Duration timeout);

  bool threaded() const { return threaded_; }

 private:
  StateWriter(std::shared_ptr<Shared> shared, bool threaded, std::chrono::milliseconds stop_wait)
      : shared_(std::move(shared)), threaded_(threaded), stop_wait_(stop_wait) {}

  std::shared_ptr<Shared> shared_;
  bool threaded_ = false;
  std::chrono::milliseconds stop_wait_{0};
};

// One attempt with its log lines; true when the file was written.
bool write(Shared& shared, const Path& path, std::string_view contents, std::string_view label, bool owner_only);

// The writer thread's loop.
void run(std::shared_ptr<Shared> shared);

inline constexpr base::Duration FIRST_RETRY_DELAY = std::chrono::seconds(5);
inline constexpr base::Duration LONGEST_RETRY_DELAY = std::chrono::seconds(60);

}  // namespace velloran::app::state_writer
