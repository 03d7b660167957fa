#pragma once
// The rewind tape the motion step records into, under the name the motion state knows it by.
#include <veda/el/rewind/rewind.hpp>

namespace veda::runtime::motion::tracks {
using rewind::GuardedTape;
}  // namespace veda::runtime::motion::tracks
