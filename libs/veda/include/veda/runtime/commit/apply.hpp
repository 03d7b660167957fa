#pragma once
// Installing a measured tree as the retained one: the rules apply follows for what it asks
// of the host (the content height, the reserved title bar) and the per-commit motion flags.
#include <veda/runtime/window_requests.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace veda::el {
class Tx;
}

namespace veda::runtime::commit::apply {

// The spring a window resize to its content follows: 0.3 s without bounce.
inline constexpr std::pair<float, float> CONTENT_SPRING{0.3f, 0.0f};

// What the commit mode and the runtime's history make of one apply.
struct ApplyFlags {
  bool first = false;           // the runtime's first apply
  bool instant = false;         // nothing new starts animating
  bool reset = false;           // modes 3 and 4
  bool revealed = false;        // a concealed text turned visible
  bool force_snap = false;      // instant or revealed
  bool keep_running = false;    // the scene keeps animations already heading for their target
  bool record_instant = false;  // the commit reasons gain "instant"
};
ApplyFlags apply_flags(std::uint64_t commits_before, std::uint8_t commit_mode, bool revealed);

// The height a window that sizes to its content asks for, for a root `height` points tall at
// device scale `scale`: whole device pixels (a thousandth of a pixel forgiven), at least 1 point.
float content_height_request(float height, float scale);

// The resize animation of a content-size request: none, or a spring (duration, bounce).
std::optional<std::pair<float, float>> content_resize_spring(const el::Tx& tx, bool instant, bool reduced_motion);

// The title-bar height reserved for a request: 0 when it shows neither a title bar nor an
// inset; the inset (16 points unless given) + 46 + 14 with an inset; else 67.
window_requests::TitleBarReserve title_bar_reserve(const window_requests::TitleBarRequest& request);

}  // namespace veda::runtime::commit::apply
