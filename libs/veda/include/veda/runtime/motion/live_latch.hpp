#pragma once
// The runtime side of live values: whether live work is pending for the window host, which
// sources the window's wake listens to, and the per-frame latch into the motion scene.
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace zevo_zovi::live {
class Wake;
struct Subscription;
}  // namespace zevo_zovi::live

namespace veda::runtime::motion::live_latch {

// States of the lane.
inline constexpr std::uint8_t HIDDEN = 0;
inline constexpr std::uint8_t IDLE = 1;     // visible; latch when the wake has fired
inline constexpr std::uint8_t BUSY = 2;     // visible; latch next frame regardless
inline constexpr std::uint8_t LATCHING = 3;  // only while a latch runs

// Binding targets: what a live binding drives.
inline constexpr std::uint8_t TARGET_OPACITY = 0;
inline constexpr std::uint8_t TARGET_OFFSET = 1;
inline constexpr std::uint8_t TARGET_SCALE = 2;
inline constexpr std::uint8_t TARGET_FILL = 3;
inline constexpr std::uint8_t TARGET_FRAME_SIZE = 4;
inline constexpr std::uint8_t TARGET_TRIM = 6;
inline constexpr std::uint8_t TARGET_TEXT_COLOR = 7;  // an icon's colour on a node without text
inline constexpr std::uint8_t TARGET_BORDER_COLOR = 8;
inline constexpr std::uint8_t TARGET_SHADOW_COLOR = 9;  // the first shadow
inline constexpr std::uint8_t TARGET_GRADIENT_START = 10;
inline constexpr std::uint8_t TARGET_GRADIENT_END = 11;

struct LiveLane {
  std::shared_ptr<zevo_zovi::live::Wake> wake;
  std::uint8_t state = IDLE;
  std::uint8_t held = 0;  // busy work found, remembered while hidden

  // Whether the host should keep stepping for live values.
  bool pending() const;
};

// The wake's subscription to one source, by the source's id.
using Subscriptions = std::unordered_map<std::uint64_t, std::shared_ptr<zevo_zovi::live::Subscription>>;

}  // namespace veda::runtime::motion::live_latch
