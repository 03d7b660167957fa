#pragma once
// The thread that polls the GPU while surface work is in flight, so that work-done and
// mapping callbacks run promptly without the window thread polling.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include <gpu/records.hpp>

namespace gpu {
class Device;
}

namespace veda_media::native_surface::pipeline::completion {

enum class Signal : std::uint8_t { Sleeping, Woken, Polling, PollingWake, Stopped };

// What a wake does to the signal.
Signal on_wake(Signal signal);

// The part shared with the thread: the signal under a mutex, and a condition variable.
struct Wake;

class CompletionWake {
 public:
  explicit CompletionWake(std::shared_ptr<Wake> shared) : shared_(std::move(shared)) {}
  // Announces work.
  void wake() const;

 private:
  std::shared_ptr<Wake> shared_;
};

using PollFn = std::function<std::expected<gpu::PollStatus, gpu::PollError>()>;

class CompletionWorker {
 public:
  // Starts "veda-video-completion" polling the device without blocking.
  static CompletionWorker spawn(std::shared_ptr<gpu::Device> device);
  // The same with the poll given (tests count and hold polls).
  static CompletionWorker spawn_with(PollFn poll);
  CompletionWorker(CompletionWorker&&) noexcept;
  CompletionWorker& operator=(CompletionWorker&&) noexcept;
  ~CompletionWorker();

  CompletionWake waker() const { return CompletionWake(shared_); }
  void wake() const { waker().wake(); }
  // Stops the thread; on the worker thread itself it returns without joining.
  void stop();
  Signal signal() const;
  // Polls made so far.
  std::uint64_t polls() const;

  struct Thread;

 private:
  CompletionWorker() = default;
  std::shared_ptr<Wake> shared_;
  std::unique_ptr<Thread> thread_;
};

}  // namespace veda_media::native_surface::pipeline::completion

namespace veda_media::native_surface::pipeline {
using completion::CompletionWake;
using completion::CompletionWorker;
}  // namespace veda_media::native_surface::pipeline
