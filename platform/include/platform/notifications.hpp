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

// What `observe` returns: the registration to remove; 0 is none.
using Token = std::uint64_t;

class Center {
 public:
  virtual ~Center() = default;
  virtual Token observe(std::string name, std::function<void()> block) = 0;
  // Drops the observer; its block is not run by later posts.
  virtual void remove(Token token) = 0;
  virtual void post(std::string_view name) = 0;
};

// An in-process center.
class LocalCenter final : public Center {
 public:
  Token observe(std::string name, std::function<void()> block) override {
    std::lock_guard lock(mutex_);
    observers_.push_back({++last_, std::move(name), std::move(block)});
    return last_;
  }
  void remove(Token token) override {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const Observer& o) { return o.token == token; });
  }
  void post(std::string_view name) override {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      for (const auto& o : observers_)
        if (o.name == name) due.push_back(o.block);
    }
    for (auto& block : due) block();
  }
  std::size_t observers(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& o : observers_) n += o.name == name;
    return n;
  }

 private:
  struct Observer {
    Token token;
    std::string name;
    std::function<void()> block;
  };
  mutable std::mutex mutex_;
  Token last_ = 0;
  std::vector<Observer> observers_;
};

}  // namespace platform::notifications
