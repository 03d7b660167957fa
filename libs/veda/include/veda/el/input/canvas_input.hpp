#pragma once
// Wheel and trackpad-gesture records and an element's canvas handlers.
#include <dudo_veru/keys.hpp>
#include <veda/el/records.hpp>

#include <cstdint>
#include <variant>

namespace veda::input::canvas_input {

enum class GesturePhase : std::uint8_t { Began = 0, Moved = 1, Ended = 2 };

struct WheelEvent {
  float dx = 0;  // positive moves content toward its start
  float dy = 0;
  float x = 0;
  float y = 0;
  GesturePhase phase = GesturePhase::Moved;
  dudo_veru::keys::Mods mods;
  bool momentum = false;
  bool precise = false;  // pixel deltas (trackpad) rather than lines
  bool notch = false;    // one detent of a notched wheel
  bool operator==(const WheelEvent&) const = default;
};

struct MagnifyEvent {
  float delta = 0;
  float x = 0;
  float y = 0;
  GesturePhase phase = GesturePhase::Moved;
  bool wheel = false;  // made from a control-wheel
  bool operator==(const MagnifyEvent&) const = default;
};

struct RotateEvent {
  float degrees = 0;
  float x = 0;
  float y = 0;
  GesturePhase phase = GesturePhase::Moved;
  bool operator==(const RotateEvent&) const = default;
};

// Primary, Secondary, Middle, Back, Forward, or Other with its number.
struct PointerButton {
  enum class Kind : std::uint8_t { Primary, Secondary, Middle, Back, Forward, Other };
  Kind kind = Kind::Primary;
  std::uint16_t other = 0;
  bool operator==(const PointerButton&) const = default;
};

// The canvas handlers of an element, each optional; on_wheel answers whether it consumed.
struct CanvasInput {
  CanvasInput();
  CanvasInput(const CanvasInput&);
  CanvasInput& operator=(const CanvasInput&);
  ~CanvasInput();

  el::Fn<bool(States, const WheelEvent&, el::Tx&)> on_wheel;
  el::Fn<void(States, const MagnifyEvent&, el::Tx&)> on_magnify;
  el::Fn<void(States, const RotateEvent&, el::Tx&)> on_rotate;
  el::Fn<void(States, float, float, el::Tx&)> on_smart_magnify;  // at x, y
  std::uint8_t buttons = 0;  // accepted non-primary buttons: Middle 1, Back 2, Forward 4, Other 8
};

}  // namespace veda::input::canvas_input
