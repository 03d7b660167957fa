#pragma once
// The window and start instant the table and read-back suites share.
#include <velloran/model.hpp>

#include <base/clock.hpp>

#include <cstdint>

namespace parking_tests {

inline velloran::model::PhysicalWindowId win(std::uint32_t n) { return velloran::model::PhysicalWindowId{{100, 5}, n}; }
inline const base::Instant T0{50'000'000'000};

}  // namespace parking_tests
