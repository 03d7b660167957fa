#pragma once
// Per-signature counts and latency histograms of finished interactions, drained periodically.
#include <veda/runtime/interaction/names.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veda::tooling::interaction::rollup {

inline constexpr std::size_t BUCKETS = 64;

// The bucket of a duration: 0 up to 0.1 ms, then one per factor of 1.15, the last open-ended.
std::size_t bucket(double ms);

// Route hash, control hash rotated by 21 and the action word's hash rotated by 42, xored.
std::uint64_t signature(std::uint64_t route, std::uint64_t control, std::string_view action);

struct Roll {
  names::Name route;
  std::uint64_t route_hash = 0;
  names::Name control;
  std::uint64_t control_hash = 0;
  std::string_view action;  // a static word
  double max_ms = 0;
  std::array<std::uint32_t, BUCKETS> histogram{};
  std::uint32_t count = 0;
  std::uint32_t slow = 0;
  std::uint32_t scheduler_wait = 0;
};

class Rollup {
 public:
  void add(const std::pair<names::Name, std::uint64_t>& route, const std::pair<names::Name, std::uint64_t>& control,
           std::string_view action, bool slow, bool scheduler_wait, double ms);
  bool empty() const { return rolls_.empty(); }
  std::size_t size() const { return rolls_.size(); }
  // Every roll, in the order they began; the table starts empty again.
  std::vector<Roll> drain();

 private:
  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::vector<Roll> rolls_;
};

}  // namespace veda::tooling::interaction::rollup

namespace veda::tooling::interaction {
using rollup::Rollup;
}
