#pragma once
// veda is the framework itself: the element value El that views are built from, with its
// visual, text, accessibility, focus and rare parts, the handler set and the transaction
// handle handlers record requests in; later the runtime, commit, window, render and input
// layers. It sits on every companion library below it. This header holds what the element
// model's modules share: forward declarations and the handler function type.
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstdint>
#include <functional>

namespace veda {

namespace states {
struct States;
}
using states::States;

namespace el {
class El;
namespace tx {
class Tx;
}
using tx::Tx;
namespace handlers {
struct Drag;
struct PointerEvent;
}  // namespace handlers

// A stored handler: a shared, non-atomically counted function.
template <class Sig>
using Fn = zevo_zovi::Rc<std::function<Sig>>;

// A laid-out rectangle: x, y, width, height.
using Rect4 = std::array<float, 4>;
}  // namespace el

}  // namespace veda
