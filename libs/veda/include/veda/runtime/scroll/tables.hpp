#pragma once
// The runtime's scroll store: one state per scroll area, the pending keeps and reveals, the
// wheel lock, and the per-node side lists that layout and commit fill.
#include <dovu_diradi/records.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/scroll/requests.hpp>
#include <veda/runtime/scroll/touch.hpp>
#include <veda/runtime/scroll/wheel.hpp>
#include <veda/runtime/virtual_list/fill.hpp>
#include <zevo_zovi/growth.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace veda::el::layout_watch {

// A scroll area's position as its offset watcher hears it.
struct ScrollPos {
  float offset_x = 0;
  float offset_y = 0;  // with the stick-to-bottom slack
  float max_x = 0;
  float max_y = 0;
  float width = 0;  // as laid out
  float height = 0;
  float shown_width = 0;  // as presented
  float shown_height = 0;
  std::uint8_t trailing = 255;  // 255: nothing reported yet
  bool operator==(const ScrollPos&) const = default;
};

}  // namespace veda::el::layout_watch

namespace veda::el::scroll {
struct ScrollEdges;
}
namespace veda::runtime::types {
struct Node;
}
namespace veda::runtime::scroll::edge {
struct EdgeFade;
}

namespace veda::runtime::scroll::bottom {

// Extra space kept at the end of a scroller that sticks to it, settled over time.
struct Slack {
  bool active = false;
  double since = -std::numeric_limits<double>::infinity();  // motion clock; when first seen
  zevo_zovi::growth::GrowTrack track;                        // position: the slack in points
  // One frame: a new slack waits 0.12 s, then settles toward its target in 1/240 s steps
  // with the chase spring (duration, bounce); `reset` restarts the wait.
  void settle(bool reset, float duration, float bounce, double now, float dt);
  bool operator==(const Slack&) const = default;
};

}  // namespace veda::runtime::scroll::bottom

namespace veda::runtime::scroll {

using dovu_diradi::props::NodeId;

// Kept across every change of the vertical mode.
struct ModeRecord {
  std::optional<double> heading;  // the destination an animated scroll-by reports
  bool driven = false;            // the program or the wheel moved the offset
  bool touching = false;          // a finger or momentum moves the offset
  bool moved = false;             // touching, gathered until the frame step takes it
  bool latched = false;
  bool operator==(const ModeRecord&) const = default;
};

// The vertical axis's motion: 0 Resting, 1 PinnedToEnd, 2 Momentum, 3 Glide, 4 Wheel.
struct ScrollMode {
  struct Resting {
    bool operator==(const Resting&) const = default;
  };
  struct PinnedToEnd {
    bool operator==(const PinnedToEnd&) const = default;
  };
  struct Momentum {
    float velocity = 0;  // points per second
    bool operator==(const Momentum&) const = default;
  };
  struct Glide {
    std::optional<double> target;  // none: the end of the content
    float velocity = 0;
    bool end_ease = false;  // the target is an end that moved up, kept by the scroll step
    bool operator==(const Glide&) const = default;
  };
  struct Wheel {
    wheel::WheelCurve curve;
    bool operator==(const Wheel&) const = default;
  };
  std::variant<Resting, PinnedToEnd, Momentum, Glide, Wheel> v;
  ModeRecord record;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const ScrollMode&) const = default;
};

// The horizontal axis's motion: 0 Resting, 1 Fling, 2 Settling, 3 Wheel.
struct XMotion {
  struct Resting {
    bool operator==(const Resting&) const = default;
  };
  struct Fling {
    float velocity = 0;
    bool operator==(const Fling&) const = default;
  };
  struct Settling {
    double target = 0;
    float velocity = 0;
    bool operator==(const Settling&) const = default;
  };
  struct Wheel {
    wheel::WheelCurve curve;
    bool operator==(const Wheel&) const = default;
  };
  std::variant<Resting, Fling, Settling, Wheel> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const XMotion&) const = default;
};

struct JumpPulse {
  std::uint32_t active = 0;  // 1 while a pulse lasts
  std::uint32_t generation = 0;
  double until = 0;  // runtime clock seconds
  bool operator==(const JumpPulse&) const = default;
};

// A one-step move of one axis.
struct Jump {
  NodeId node = 0;
  bool horizontal = false;
  double target = 0;
  bool operator==(const Jump&) const = default;
};

// A scroll area's position as its offset watcher last saw it.
using ScrollWatchReport = el::layout_watch::ScrollPos;

struct ScrollWatch {
  std::optional<zevo_zovi::Weak<std::function<void(const el::layout_watch::ScrollPos&)>>> watcher;
  ScrollWatchReport last;
};

enum class AtBottomReport : std::uint8_t { Unreported, AtBottom, Away };

struct ScrollState {
  bottom::Slack slack;
  ScrollMode mode;
  JumpPulse jump_pulse;
  std::uint32_t jump_count = 0;  // jumps that moved an offset
  XMotion x_motion;
  double offset_x = 0;  // within [0, max_x]
  double max_x = 0;
  std::uint8_t x_reversed = 0;  // horizontal deltas add with their own sign
  double offset_y = 0;          // within [0, max_y]
  double max_y = 0;
  std::optional<std::pair<float, float>> spring;  // duration, bounce; none: 0.32 s, 0
  // Stick-to-bottom.
  bool handoff = false;
  bool gap_check = false;
  AtBottomReport at_bottom = AtBottomReport::Unreported;
  // The animated scroll step's previous measurement of the content.
  bool has_previous = false;
  float previous_top = 0;
  float previous_bottom = 0;
  bool slack_changed = false;
  ScrollWatch watch;
  // The viewport size the last commit laid the area out in, and whether a sticking area
  // follows its content's end after that commit.
  std::array<float, 2> viewport{};
  bool follow = false;
  // What the last paint drew of the area's content offset, points.
  struct Drawn {
    std::uint8_t mode = 0;       // 0 never drawn, 1 drawn, 2 held
    std::int8_t direction = 0;   // the sign of the last drawn change
    bool settling = false;
    float y = 0, x = 0;
    float raw_y = 0;  // the unrounded offset behind `y`
    bool at_end = false;
    bool operator==(const Drawn&) const = default;
  };
  Drawn drawn;

  // After a write of offset_y outside a running animation: Pin when `sticks` and within 0.5
  // of the end, else Rest.
  void land(bool sticks);
  // The same, except that a running wheel curve keeps control.
  void keep_land(bool sticks);
};

// A node as a containing block of sticky children: the span of its content box on each axis,
// in layout points, and whether it clips what it contains.
struct StickyFrame {
  std::uint32_t id = 0;  // the low word of the node's id
  float lower = 0;       // content top
  float upper = 0;       // content bottom
  float left = 0;        // content left and right
  float right = 0;
  float clip = -1;  // at least 0 (its clip radius) when the node clips its children
  bool operator==(const StickyFrame&) const = default;
};

// Where a sticky node may be drawn: the record of its containing block, the limits narrowed on
// the way up to its scroll area, and that area when there is one.
struct StickySpan {
  StickyFrame frame;
  float lower = -std::numeric_limits<float>::infinity();
  float upper = std::numeric_limits<float>::infinity();
  bool found = false;
  std::size_t area = 0;  // meaningful when found
  bool operator==(const StickySpan&) const = default;
};

// Sticky settings given for an element by its path; they come before the element's own.
struct StickyEntry {
  std::string path;
  el::sticky::Sticky spec;
  bool operator==(const StickyEntry&) const = default;
};

// Node ids spread by a 64-bit multiplicative hash.
struct NodeIdHash {
  std::size_t operator()(NodeId id) const { return static_cast<std::size_t>(id * 0x9e3779b97f4a7c15ULL); }
};

struct ScrollTables {
  std::unordered_map<NodeId, ScrollState, NodeIdHash> states;
  requests::Requests requests;
  wheel::WheelLock wheel_lock;
  std::vector<float> stick_shift;  // per node: how far sticking displaces it
  std::vector<StickyFrame> sticky_frame;
  // The list the two above were filled over, and whether no node of it sticks.
  std::uint64_t sticky_commits = ~std::uint64_t{0}, sticky_generation = 0;
  bool none_sticks = false;
  std::vector<StickyEntry> sticky;  // by element path
  std::vector<float> old_offsets;  // per node of the previous tree, kept by the commit
  bool pending = false;            // a scroll request waits
  touch::TouchScroll touch;        // the window's one touch-scroll gesture
  virtual_list::fill::Fill fill;   // keeps remounting lists that measure their rows
  std::uint64_t fill_shape = 0;    // rows and windows of those lists when the fill last stepped

  // The entry of the sticky list for the element at `path`, or none.
  const el::sticky::Sticky* sticky_by_path(std::string_view path) const {
    for (const StickyEntry& e : sticky)
      if (e.path == path) return &e.spec;
    return nullptr;
  }
  // Scroll anchoring may hold an element of the area at `area` still.
  bool anchor_holds(const std::vector<types::Node>& nodes, std::size_t area) const;
  // The stuck header above `element` inside `area`: a node held at the top edge that is a
  // top sticky or some keep's header.
  std::optional<std::size_t> stuck_header(const std::vector<types::Node>& nodes, bool enabled, std::size_t element,
                                          std::size_t area) const;
  // Moves offsets in one step, in order; `nodes` finds whether an area sticks to its end.
  void apply_jumps(const std::vector<types::Node>& nodes, const std::vector<Jump>& jumps, double now);
  // One frame of horizontal motion; true while the axis keeps moving.
  bool step_x_state(NodeId id, bool started_now, bool instant, double largest, double dt, float scale);
  // The fade widths and shifted edges of a painted scroll area.
  edge::EdgeFade edge_fade(const types::Node& area, std::array<float, 4> soft, std::array<float, 4> rect,
                           std::optional<double> stuck, float scale) const;
};

}  // namespace veda::runtime::scroll
