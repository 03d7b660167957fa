#include <veda_media/native_surface/completion.hpp>

#include <veda_staging/health.hpp>

#include <base/panic.hpp>
#include <gpu/device.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace veda_media::native_surface::pipeline::completion {

struct Wake {
  std::mutex mutex;
  std::condition_variable changed;
  Signal signal = Signal::Sleeping;
  std::uint64_t polls = 0;
};

struct CompletionWorker::Thread {
  std::thread thread;
};

Signal on_wake(Signal s) {
  switch (s) {
    case Signal::Sleeping: return Signal::Woken;
    case Signal::Polling: return Signal::PollingWake;
    default: return s;
  }
}

void CompletionWake::wake() const {
  std::lock_guard l(shared_->mutex);
  const auto before = shared_->signal;
  shared_->signal = on_wake(before);
  if (before == Signal::Sleeping) shared_->changed.notify_one();
}

namespace {

void run(const std::shared_ptr<Wake>& w, const PollFn& poll) {
  struct Guard {
    Wake& w;
    ~Guard() {
      std::lock_guard l(w.mutex);
      w.signal = Signal::Stopped;
      w.changed.notify_all();
    }
  } guard{*w};
  std::unique_lock l(w->mutex);
  for (;;) {
    w->changed.wait(l, [&] { return w->signal != Signal::Sleeping; });
    if (w->signal == Signal::Stopped) return;
    if (w->signal == Signal::Woken) {
      w->signal = Signal::Polling;
      w->changed.notify_all();
    }
    for (;;) {
      ++w->polls;
      l.unlock();
      const auto status = poll();
      l.lock();
      if (!status || w->signal == Signal::Stopped) return;
      if (*status != gpu::PollStatus::QueueEmpty) {
        w->changed.wait_for(l, std::chrono::milliseconds(1), [&] { return w->signal == Signal::Stopped; });
        if (w->signal == Signal::Stopped) return;
        w->signal = Signal::Polling;
        continue;
      }
      if (w->signal == Signal::PollingWake) {
        w->signal = Signal::Polling;
        continue;
      }
      w->signal = Signal::Sleeping;
      break;
    }
  }
}

}  // namespace

CompletionWorker CompletionWorker::spawn(std::shared_ptr<gpu::Device> device) {
  return spawn_with([device = std::move(device)] {
    return veda_staging::health::poll(*device, gpu::PollType{});
  });
}

CompletionWorker CompletionWorker::spawn_with(PollFn poll) {
  CompletionWorker worker;
  worker.shared_ = std::make_shared<Wake>();
  worker.thread_ = std::make_unique<Thread>();
  try {
    worker.thread_->thread = std::thread([w = worker.shared_, poll = std::move(poll)] {
      pthread_setname_np(pthread_self(), "veda-video-comp");  // the kernel keeps 15 bytes
      run(w, poll);
    });
  } catch (const std::system_error&) {
    base::panic("video completion thread");
  }
  return worker;
}

CompletionWorker::CompletionWorker(CompletionWorker&&) noexcept = default;
CompletionWorker& CompletionWorker::operator=(CompletionWorker&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

CompletionWorker::~CompletionWorker() { stop(); }

void CompletionWorker::stop() {
  if (!shared_) return;
  {
    std::lock_guard l(shared_->mutex);
    shared_->signal = Signal::Stopped;
    shared_->changed.notify_all();
  }
  if (!thread_ || !thread_->thread.joinable()) return;
  if (thread_->thread.get_id() == std::this_thread::get_id())
    thread_->thread.detach();
  else
    thread_->thread.join();
}

Signal CompletionWorker::signal() const {
  std::lock_guard l(shared_->mutex);
  return shared_->signal;
}

std::uint64_t CompletionWorker::polls() const {
  std::lock_guard l(shared_->mutex);
  return shared_->polls;
}

}  // namespace veda_media::native_surface::pipeline::completion
