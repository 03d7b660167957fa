#pragma once
// A window's rewind tape behind the lock every reader and writer takes.
#include <veda/el/rewind/tape.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace veda::rewind {

struct GuardedTape {
  explicit GuardedTape(double horizon_seconds = tape::HORIZON, std::uint64_t byte_budget = tape::BUDGET)
      : tape(horizon_seconds, byte_budget) {}
  std::mutex mutex;
  tape::Tape tape;
};

// A shared handle on one tape.
class Rewind {
 public:
  explicit Rewind(double horizon_seconds = tape::HORIZON, std::uint64_t byte_budget = tape::BUDGET)
      : inner_(std::make_shared<GuardedTape>(horizon_seconds, byte_budget)) {}
  explicit Rewind(std::shared_ptr<GuardedTape> inner) : inner_(std::move(inner)) {}

  // The window went to rest.
  void rest() const;
  const std::shared_ptr<GuardedTape>& shared() const { return inner_; }

 private:
  std::shared_ptr<GuardedTape> inner_;
};

}  // namespace veda::rewind
