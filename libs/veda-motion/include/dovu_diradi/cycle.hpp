#pragma once
// A repeating piecewise-linear signal.
#include <zevo_zovi/rc.hpp>

#include <vector>

namespace dovu_diradi::cycle {

struct CycleStop {
  float phase = 0;
  float value = 0;
  bool operator==(const CycleStop&) const = default;
};

struct Cycle {
  zevo_zovi::Rc<std::vector<CycleStop>> stops;
  float period = 0;
  float offset = 0;
  // The value at `time` seconds; 1 with no stops.
  float sample(double time) const;
  bool operator==(const Cycle& other) const;
};

}  // namespace dovu_diradi::cycle
