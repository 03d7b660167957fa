#pragma once
// Keyboard paging of scroll areas: the offset each paging key wants, from the area's current
// offset, its largest offset and its page.
#include <cstdint>

namespace veda::runtime::input::paging {

// An arrow key on a focused scroll area moves this far, in points.
inline constexpr double LINE = 40.0;
// A page is this share of the area's laid-out height.
inline constexpr float PAGE_SHARE = 0.9f;

enum class StepKind : std::uint8_t {
  LineUp,    // arrow up
  LineDown,  // arrow down
  PageUp,    // page up, shift with space
  PageDown,  // page down, space
  Start,     // home
  End,       // end
  Pages,     // a scroll request of `pages` whole pages
};

// One paging step; the caller clamps what it answers to [0, maximum].
struct PageStep {
  StepKind kind = StepKind::PageDown;
  std::int32_t pages = 0;  // Pages only, signed
  bool operator==(const PageStep&) const = default;

  double wanted(double current, double maximum, double page) const;
};

}  // namespace veda::runtime::input::paging
