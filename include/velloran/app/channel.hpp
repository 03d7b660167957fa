#pragma once
// Typed channels between the engine's threads: any number of senders, one receiver,
// unbounded. A send fails only once the receiver is gone, and hands the message back.
#include <base/channel.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace velloran::app {

namespace detail {
template <class T>
struct ChannelState {
  base::Channel<T> queue;
  std::atomic<std::size_t> senders{1};
  // Called after every send and once the last sender is gone, so that a receiver that
  // sleeps between polls hears of both.
  std::atomic<void (*)()> on_news{nullptr};
  // Whether the receiver waits for a message now; a quiet send brings news only then.
  std::atomic<bool> awaited{true};

  void news() const {
    if (auto* call = on_news.load(std::memory_order_acquire)) call();
  }
};
}  // namespace detail

// Why a poll returned no message.
enum class TryRecvError { Empty, Disconnected };

template <class T>
class Receiver;

// One sending end; copies are further senders of the same channel.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the message; when the receiver is gone the message comes back.
  std::expected<void, T> send(T message) const {
    if (!state_ || state_->queue.try_send(message)) return std::unexpected(std::move(message));
    state_->news();
    return {};
  }

  // Queues a message that tells the receiver nothing new: it wakes the receiver only while
  // the receiver waits for one (`Receiver::await`), and is otherwise read on its next poll.
  std::expected<void, T> send_quietly(T message) const {
    if (!state_ || state_->queue.try_send(message)) return std::unexpected(std::move(message));
    // Paired with the fence in `await`: either this sees the receiver waiting, or the
    // receiver sees this message queued.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (state_->awaited.load(std::memory_order_seq_cst)) state_->news();
    return {};
  }

 private:
  friend class Receiver<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    // The last sender closes the queue so the receiver sees the end once drained.
    if (state_ && state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      state_->queue.close();
      state_->news();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one receiving end; dropping it makes every later send fail.
template <class T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // A message, Empty, or Disconnected once every sender is gone and the queue is drained.
  std::expected<T, TryRecvError> try_recv() {
    if (auto value = state_->queue.try_recv()) return std::move(*value);
    if (!state_->queue.closed()) return std::unexpected(TryRecvError::Empty);
    // A message may have arrived between the poll and the close.
    if (auto value = state_->queue.try_recv()) return std::move(*value);
    return std::unexpected(TryRecvError::Disconnected);
  }

  // `call` runs on the sender's thread after each send and after the last sender is
  // gone; it must be cheap and must not wait.
  void notify_with(void (*call)()) {
    if (state_) state_->on_news.store(call, std::memory_order_release);
  }

  // Says whether the receiver waits for a message (quiet sends wake it only then); true when a
  // message is already queued, which a quiet send may have left without news. A receiver that
  // now waits hears of such a message at once.
  bool await(bool waiting) {
    state_->awaited.store(waiting, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool queued = state_->queue.size() > 0;
    if (waiting && queued) state_->news();
    return queued;
  }

  // Whether a message waits to be read.
  bool has_queued() const { return state_ && state_->queue.size() > 0; }

  // Waits for a message; none once disconnected.
  std::optional<T> recv() { return state_->queue.recv(); }

  // Waits at most `timeout` of real time; none on time-out or disconnection.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return state_->queue.recv_for(timeout);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (state_) state_->queue.close();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel with one sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velloran::app
