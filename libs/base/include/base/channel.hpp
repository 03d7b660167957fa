#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace base {

// A thread-safe FIFO queue between threads, bounded when given a capacity.
// Closing wakes every waiter; receivers drain what is left before seeing the end.
template <class T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  enum class SendError { Full, Closed };

  // Queues without waiting; fails when full or closed and leaves the value with the caller.
  std::optional<SendError> try_send(T& value) {
    std::lock_guard lock(mutex_);
    if (closed_) return SendError::Closed;
    if (capacity_ != 0 && items_.size() >= capacity_) return SendError::Full;
    items_.push_back(std::move(value));
    readable_.notify_one();
    return std::nullopt;
  }
  std::optional<SendError> try_send(T&& value) { return try_send(value); }

  // Waits for room; false when the channel is closed.
  bool send(T value) {
    std::unique_lock lock(mutex_);
    writable_.wait(lock, [&] { return closed_ || capacity_ == 0 || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(value));
    readable_.notify_one();
    return true;
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Waits for a value; nothing once closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    readable_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return pop_locked();
  }

  // Waits at most `timeout` of real time.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    readable_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return pop_locked();
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    readable_.notify_all();
    writable_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    writable_.notify_one();
    return value;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace base
