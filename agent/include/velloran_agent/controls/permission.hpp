#pragma once
// The Accessibility grant control: "Allow", a pulsing dot while the grant is awaited, and a
// check mark with the button turning into an "Allowed" pill once it arrives.
#include <velloran_agent/controls/controls.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/sequence.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran_agent::controls {

// From the two flags granted and pending.
enum class PermissionView : std::uint8_t {
  Ask = 0,          // neither
  Waiting = 1,      // pending only
  JustGranted = 2,  // both
  Granted = 3,      // granted only
};
PermissionView permission_view(bool granted, bool pending);

El permission_control(const Kit& kit, std::string_view key, PermissionView view, bool neutral, Press press);
// Keyed like the button it replaces, fading out of that button's skin.
El allowed_pill(const Kit& kit, std::string_view key, bool neutral);
El check_mark(const Kit& kit);
// The waiting dot's opacity: 1 down to 0.45 and back every 2 s, each half eased.
const dovu_diradi::looping::LoopSpec& waiting_pulse();

namespace grant_beats {
// The row's dip to 0.94 by 0.14 s and spring back by 0.59 s; poses are (opacity, scale).
const dovu_diradi::sequence::Sequence& beats();
// The spring-back easing: 49 points of a (0.3 s, 0.16) spring over 0.45 s, ending at (1, 1).
const std::vector<std::array<float, 2>>& curve();
// Opacity 0 until 0.1 s, 1 from 0.15 s.
const dovu_diradi::sequence::Sequence& fade_in();
}  // namespace grant_beats

}  // namespace velloran_agent::controls
