#include <veda/runtime/frame/present_worker.hpp>

#include <base/channel.hpp>

#include <pthread.h>

#include <exception>
#include <system_error>

namespace veda::frame::present_worker {

Transition step(State& state, Event event) {
  const State from = state;
  if (state != State::Closed) {
    if (event == Event::Finished) state = State::Idle;
    else if (event == Event::Sent) state = State::Busy;
    else state = State::Closed;
  }
  return {from, state};
}

std::optional<std::string> run_guarded(Job& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("the present job failed");
  }
}

namespace {

void worker_body(std::shared_ptr<base::Channel<Job>> jobs, std::shared_ptr<base::Channel<Outcome>> outcomes) {
  while (auto job = jobs->recv()) {
    Outcome outcome{run_guarded(*job)};
    job.reset();
    if (!outcomes->send(std::move(outcome))) break;
  }
  // Later jobs find the channel closed and run on the caller's thread.
  jobs->close();
  outcomes->close();
}

}  // namespace

std::unique_ptr<PresentWorker> PresentWorker::spawn() {
  std::unique_ptr<PresentWorker> w(new PresentWorker());
  w->jobs_ = std::make_shared<base::Channel<Job>>();
  w->outcomes_ = std::make_shared<base::Channel<Outcome>>();
  try {
    w->thread_ = std::thread(worker_body, w->jobs_, w->outcomes_);
  } catch (const std::system_error&) {
    return nullptr;
  }
  pthread_setname_np(w->thread_.native_handle(), "veda present");
  return w;
}

PresentWorker::~PresentWorker() {
  if (state_ == State::Busy) (void)wait();
  (void)step(state_, Event::Failed);
  if (jobs_) jobs_->close();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> PresentWorker::take_outcome() {
  (void)step(state_, Event::Finished);
  auto outcome = outcomes_->recv();
  if (!outcome || !outcome->failure) return std::nullopt;
  (void)step(state_, Event::Failed);
  jobs_->close();
  return std::move(outcome->failure);
}

std::optional<std::string> PresentWorker::run(Job job) {
  if (state_ == State::Closed) return run_guarded(job);
  if (state_ == State::Busy)
    if (auto failure = take_outcome()) return failure;
  if (jobs_->try_send(job)) return run_guarded(job);  // the thread is gone: the job came back
  (void)step(state_, Event::Sent);
  return std::nullopt;
}

std::optional<std::string> PresentWorker::wait() {
  if (state_ != State::Busy) return std::nullopt;
  return take_outcome();
}

void PresentWorker::end_thread() {
  if (state_ == State::Busy) (void)wait();
  jobs_->close();
  if (thread_.joinable()) thread_.join();
}

}  // namespace veda::frame::present_worker
