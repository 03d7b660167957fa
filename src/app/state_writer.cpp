#include <velloran/app/state_writer.hpp>

#include <velloran/app/thread_name.hpp>
#include <velloran/log.hpp>
#include <velloran/state_file.hpp>

#include <base/trace.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace velloran::app::state_writer {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

std::expected<void, std::string> write_with_state_file(const Path& path, std::string_view contents, bool owner_only) {
  auto written = state_file::write_atomic_as(path, contents, owner_only);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace

void ClockWaiter::wait(std::unique_lock<std::mutex>& lock, std::optional<base::Instant> deadline) {
  if (!deadline) {
    changed_.wait(lock);
    return;
  }
  base::Duration left = deadline->saturating_since(clock_.now());
  if (left > base::Duration::zero()) changed_.wait_for(lock, left);
}

bool Queue::requeue_failed_through(std::uint64_t mark) {
  bool moved = false;
  for (auto it = failed.begin(); it != failed.end();) {
    if (it->second.sequence > mark) {
      ++it;
      continue;
    }
    if (!pending.contains(it->first)) {
      pending.emplace(it->first,
                      PendingWrite{std::move(it->second.contents), it->second.label, it->second.owner_only});
    }
    it = failed.erase(it);
    moved = true;
  }
  return moved;
}

bool write(Shared& shared, const Path& path, std::string_view contents, std::string_view label, bool owner_only) {
  base::Instant started = shared.clock.now();
  auto written = shared.write_file(path, contents, owner_only);
  if (!written) log::info("failed to write {} state: {}", label, written.error());
  else if (base::trace::on()) base::trace::mark(fmt::format("{} state: written", label));
  auto took = shared.clock.now().saturating_since(started);
  if (took >= milliseconds(500)) {
    log::info("slow {} state write: {}ms", label, duration_cast<milliseconds>(took).count());
  }
  return written.has_value();
}

void run(std::shared_ptr<Shared> shared) {
  base::Duration delay = FIRST_RETRY_DELAY;
  std::optional<base::Instant> retry_at;
  std::unique_lock lock(shared->mutex);
  Queue& q = shared->queue;
  while (true) {
    if (!q.pending.empty()) {
      auto node = q.pending.extract(q.pending.begin());
      Path path = std::move(node.key());
      PendingWrite entry = std::move(node.mapped());
      std::uint64_t attempt = ++q.sequence;
      q.writing = true;
      lock.unlock();
      bool ok = write(*shared, path, entry.contents, entry.label, entry.owner_only);
      lock.lock();
      q.writing = false;
      if (ok) {
        delay = FIRST_RETRY_DELAY;
        retry_at.reset();
      } else if (!q.pending.contains(path)) {
        // Newer contents for the path, when they came meanwhile, make this failure moot.
        q.failed.insert_or_assign(std::move(path),
                                  FailedWrite{std::move(entry.contents), entry.label, entry.owner_only, attempt});
      }
      shared->changed->notify();
      continue;
    }
    if (q.stopping) return;  // failures still on record are abandoned
    if (!q.failed.empty()) {
      if (!retry_at) retry_at = shared->clock.now() + delay;
      if (shared->clock.now() < *retry_at) {
        shared->changed->wait(lock, retry_at);
        if (shared->clock.now() < *retry_at) continue;  // woken early: keep the deadline
      }
      q.requeue_failed_through(q.sequence);
      delay = 2 * std::min<base::Duration>(delay, std::chrono::seconds(30));
      retry_at.reset();
      continue;
    }
    shared->changed->wait(lock, std::nullopt);
    delay = FIRST_RETRY_DELAY;
    retry_at.reset();
  }
}

StateWriter StateWriter::spawn() { return spawn(Options{}); }

StateWriter StateWriter::spawn(Options options) {
  base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  if (!options.waiter) options.waiter = std::make_shared<ClockWaiter>(clock);
  if (!options.write_file) options.write_file = write_with_state_file;
  if (!options.start_thread) options.start_thread = start_detached;
  auto shared = std::make_shared<Shared>(clock, std::move(options.waiter), std::move(options.write_file));
  auto started = options.start_thread([shared] {
    set_current_thread_name(THREAD_NAME);
    run(shared);
    std::lock_guard lock(shared->mutex);
    shared->exited = true;
    shared->exited_changed.notify_all();
  });
  if (!started) {
    log::info("state writer unavailable, writing inline: {}", started.error());
    return StateWriter(std::move(shared), false, options.stop_wait);
  }
  return StateWriter(std::move(shared), true, options.stop_wait);
}

StateWriter::~StateWriter() {
  if (!shared_) return;  // moved from
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.stopping = true;
  }
  shared_->changed->notify();
  if (!threaded_ || stop_wait_ <= std::chrono::milliseconds::zero()) return;
  std::unique_lock lock(shared_->mutex);
  shared_->exited_changed.wait_for(lock, stop_wait_, [&] { return shared_->exited; });
}

void StateWriter::enqueue(Path path, std::string contents, std::string_view label, bool owner_only) {
  std::unique_lock lock(shared_->mutex);
  Queue& q = shared_->queue;
  if (!threaded_) {
    std::uint64_t attempt = ++q.sequence;
    if (write(*shared_, path, contents, label, owner_only)) {
      q.failed.erase(path);
    } else {
      q.failed.insert_or_assign(std::move(path), FailedWrite{std::move(contents), label, owner_only, attempt});
    }
    return;
  }
  q.failed.erase(path);
  q.pending.insert_or_assign(std::move(path), PendingWrite{std::move(contents), label, owner_only});
  lock.unlock();
  shared_->changed->notify();
}

bool StateWriter::flush(base::Duration timeout) {
  std::unique_lock lock(shared_->mutex);
  Queue& q = shared_->queue;
  if (!threaded_) {
    auto failed = std::move(q.failed);
    q.failed.clear();
    for (auto& [path, entry] : failed) {
      std::uint64_t attempt = ++q.sequence;
      if (!write(*shared_, path, entry.contents, entry.label, entry.owner_only)) {
        entry.sequence = attempt;
        q.failed.insert_or_assign(path, std::move(entry));
      }
    }
    return q.failed.empty();
  }
  base::Instant deadline = shared_->clock.now() + timeout;
  const std::uint64_t mark = q.sequence;
  while (true) {
    if (q.requeue_failed_through(mark)) shared_->changed->notify();
    if (q.pending.empty() && !q.writing) return q.failed.empty();
    if (shared_->clock.now() >= deadline) return false;
    shared_->changed->wait(lock, deadline);
  }
}

}  // namespace velloran::app::state_writer
