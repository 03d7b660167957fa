#pragma once
// The encoding rule every published live value goes through.
#include <zevo_zovi/records.hpp>

#include <optional>

namespace zevo_zovi::live {

// None when a lane is NaN; zeros become +0 and infinities ±3.4028235e38.
std::optional<Slot> encode_lanes(Slot lanes);

}  // namespace zevo_zovi::live
