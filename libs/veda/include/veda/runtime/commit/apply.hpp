#pragma once
// Installing a measured tree as the retained one: the rules apply follows for what it asks
// of the host (the content height, the reserved title bar) and the per-commit motion flags.
#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/runtime/commit/reconcile.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/types.hpp>
#include <veda/runtime/window_requests.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veda::el::tx {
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
std::optional<std::pair<float, float>> content_resize_spring(const el::tx::Tx& tx, bool instant, bool reduced_motion);

// The title-bar height reserved for a request: 0 when it shows neither a title bar nor an
// inset; the inset (16 points unless given) + 46 + 14 with an inset; else 67.
window_requests::TitleBarReserve title_bar_reserve(const window_requests::TitleBarRequest& request);

// Stores a content-height request in the host state when it differs from the pending one (or,
// with none pending, from the viewport height); `spring` none asks for no animation. The
// second content-sizing flag makes an animated request also mark the host for a resize.
// Whether a request was stored.
bool request_content_size(window_requests::HostState& host, float viewport_width, float viewport_height,
                          float height, std::optional<std::pair<float, float>> spring);

// Stores a changed title-bar request and marks it for the host; a changed reserve is stored
// too. Whether another commit must follow.
bool request_title_bar(window_requests::HostState& host, const std::optional<window_requests::TitleBarRequest>& request);

// The request a view's title bar makes: a title bar unless the caption is hidden, an inset
// with the controls inset, the leading inset as its height.
std::optional<window_requests::TitleBarRequest> title_bar_request_of(const std::optional<window_requests::TitleBar>& bar);

// The per-commit sets apply builds, kept between commits so that a steady commit allocates
// nothing; every list is emptied when the call ends.
struct ApplySets {
  std::vector<types::NodeId> concealed;           // old nodes whose text was concealed
  std::vector<std::uint8_t> revealed;             // per new node: its text turned visible
  std::vector<std::uint8_t> holds;                // per new node: a landing flight holds it
  std::vector<std::pair<std::size_t, float>> shifted;
  std::vector<bool> drew;                         // per old node: drew something last frame
  std::vector<types::NodeId> drew_nothing;        // ids of old nodes that drew nothing
  std::vector<types::NodeId> removed;             // ids of old nodes absent from the new tree
  std::vector<reconcile::Span> spans;             // identical blocks of the old and new tree
  std::vector<std::uint8_t> unseen;               // per new node
  std::vector<types::NodeId> landed;              // nodes whose flight is landing
  std::vector<motion::tracks::SharedCandidate> candidates;
  std::vector<float> scales;                      // effective time scale per node
  std::vector<std::uint32_t> rekeyed;             // kept nodes given a new paint epoch
  reconcile::WalkOutput walk;

  void clear();
};

}  // namespace veda::runtime::commit::apply
