#pragma once
// A notification center: observers of a name run, on the posting thread, for every post of
// that name. Posts may come from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::notifications {

class Center {
 public:
  virtual ~Center() = default;
  virtual void observe(std::string name, std::function<void()> block) = 0;
  virtual void post(std::string_view name) = 0;
};

// An in-process center.
class LocalCenter final : public Center {
 public:
  void observe(std::string name, std::function<void()> block) override {
    std::lock_guard lock(mutex_);
    observers_.emplace_back(std::move(name), std::move(block));
  }
  void post(std::string_view name) override {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [n, block] : observers_)
        if (n == name) due.push_back(block);
    }
    for (auto& block : due) block();
  }
  std::size_t observers(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& o : observers_) n += o.first == name;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::function<void()>>> observers_;
};

}  // namespace platform::notifications
