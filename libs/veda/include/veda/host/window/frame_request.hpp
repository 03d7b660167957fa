#pragma once
// Window-frame requests: merging a request that woke the window into the pending one, and
// where an applied request puts the window.
#include <veda/runtime/window_requests.hpp>
#include <veda/host/window/host.hpp>

#include <array>
#include <optional>
#include <utility>

namespace veda::window::frame_request {

// A window below this content size is enlarged to it unless its spec names a minimum.
inline constexpr std::pair<float, float> DEFAULT_MIN = {420, 400};
// The spring of an animated request: 0.3 s without bounce.
inline constexpr std::pair<float, float> SPRING = {0.3f, 0.0f};

// The pending request after `wake`: its size and spring when it carries a size, else the
// pending one's; either recentre flag holds.
runtime::window_requests::WindowFrame merge(const std::optional<runtime::window_requests::WindowFrame>& pending,
                                            const FrameRequest& wake, bool animation_suppressed);

// The content size a request asks for, clamped to the spec's limits.
std::pair<float, float> clamp_size(std::pair<float, float> requested, std::optional<std::pair<float, float>> min_size,
                                   std::optional<std::pair<float, float>> content_min,
                                   std::optional<std::pair<float, float>> max_size);

using Rect = std::array<float, 4>;  // x, y, width, height in top-left points

// Where the window goes: recentred in the visible area (a quarter of the free height from the
// top) or kept where it is, held inside the area, rounded to device pixels.
Rect place(const Rect& base, std::pair<float, float> size, const Rect& visible, bool recentre, double scale);

// The spring a request moves the window with: its own, else, for a move without a size, the
// running animation's.
std::optional<std::pair<float, float>> spring_for(const runtime::window_requests::WindowFrame& request,
                                                  const std::optional<std::pair<float, float>>& running);
// When a request taken at settle counts as made: a frame early unless its timing byte is 2.
double request_time(double frame_seconds, std::uint8_t timing);

}  // namespace veda::window::frame_request
