#pragma once
// zevo_zovi is the framework's base: the one colour type and its conversions, the
// reference-counted copy-on-write parts elements are made of (Rc, Weak, Cold), live values
// other threads publish, shapes, preferences, start-up marks, tracked reads, run-on-main and
// the effect lists of the framework's pure state machines. It sits on base and platform
// only; growth tracks, which step springs of the motion library, are the separate target
// zevo_zovi_growth in the same folder. This header holds the records its modules share.
#include <array>
#include <cstdint>

namespace zevo_zovi {

namespace live {
// One live value in flight: four 32-bit float lanes, written and read as one unit.
using Slot = std::array<float, 4>;
}  // namespace live

namespace color {
struct Color;
}
using color::Color;

}  // namespace zevo_zovi
