#pragma once
// Why a frame step wants another frame at once: one bit per cause, and the loop check's text
// for each.
#include <cstdint>
#include <string_view>
#include <vector>

namespace veda::runtime::loop_reasons {

inline constexpr std::uint16_t TRACK = 0x1;
inline constexpr std::uint16_t GROWTH = 0x2;
inline constexpr std::uint16_t SCROLL = 0x4;
inline constexpr std::uint16_t REVEAL = 0x8;
inline constexpr std::uint16_t PAINTER = 0x10;
inline constexpr std::uint16_t SCALE = 0x20;
inline constexpr std::uint16_t VIDEO = 0x40;
inline constexpr std::uint16_t TEXT_FLIGHT = 0x80;
inline constexpr std::uint16_t LIVE = 0x100;
inline constexpr std::uint16_t LIST_FILLING = 0x200;
inline constexpr std::uint16_t TEXT_FILLING = 0x400;
inline constexpr std::uint16_t ANIMATED_ICON = 0x800;

// The loop check's text of each set bit, lowest bit first; "motion: unknown" when no bit has
// a text. Nothing for an empty set or a lone painter bit: those are not loops.
std::vector<std::string_view> texts(std::uint16_t reasons);

}  // namespace veda::runtime::loop_reasons
