#pragma once
// A workspace's full-screen layout mode.
#include <cstdint>

namespace velloran::workspace::deck {

class DeckMode {
 public:
  enum Value : std::uint8_t { Off = 0, Monocle = 1 };

  constexpr DeckMode() = default;
  constexpr DeckMode(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Full-screen layout: one tile at a time.
  constexpr bool is_monocle() const { return value_ == Monocle; }

 private:
  Value value_ = Off;
};

}  // namespace velloran::workspace::deck

namespace velloran::workspace {
using deck::DeckMode;
}  // namespace velloran::workspace
