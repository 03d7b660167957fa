#pragma once
// The thread "veda present" runs the last step of an overlay frame off the main thread:
// finish the encoder, submit, present. At most one job is in flight; handing over the next
// first takes the previous one's outcome. A failed job closes the worker (later jobs run on
// the caller's thread) and its failure is answered as a value, never thrown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace base {
template <class T>
class Channel;
}

namespace veda::frame::present_worker {

enum class State : std::uint8_t { Idle, Busy, Closed };
enum class Event : std::uint8_t { Finished, Sent, Failed };
struct Transition {
  State from = State::Idle;
  State to = State::Idle;
};
Transition step(State& state, Event event);

// A job answers its failure, if any; a throw counts as one.
using Job = std::move_only_function<std::optional<std::string>()>;
struct Outcome {
  std::optional<std::string> failure;
};

class PresentWorker {
 public:
  // None when the thread cannot start; the caller presents inline and tries again later.
  static std::unique_ptr<PresentWorker> spawn();
  PresentWorker(const PresentWorker&) = delete;
  PresentWorker& operator=(const PresentWorker&) = delete;
  // Waits for the outstanding job, closes the job channel and joins the thread.
  ~PresentWorker();

  // Hands the job over after taking the previous outcome. When that outcome is a failure the
  // worker closes, the new job is dropped and the failure answered. Closed, or with its thread
  // gone, the job runs here and its own failure is answered.
  std::optional<std::string> run(Job job);
  // Blocks until the outstanding job finished; its failure, if any.
  std::optional<std::string> wait();
  State state() const { return state_; }
  // Ends the thread as if it had died: later jobs find no receiver and run inline.
  void end_thread();

 private:
  PresentWorker() = default;
  std::optional<std::string> take_outcome();

  State state_ = State::Idle;
  std::shared_ptr<base::Channel<Job>> jobs_;
  std::shared_ptr<base::Channel<Outcome>> outcomes_;
  std::thread thread_;
};

// Runs a job here, a throw counted as its failure.
std::optional<std::string> run_guarded(Job& job);

}  // namespace veda::frame::present_worker
