#pragma once
// Slides: parts of the frame in which a loop only moves a clip window over content that stays
// where it is. A loop frame replays last frame's instances of such a part with a new clip and
// new fades instead of painting again.
#include <veda/render/instance.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veda::runtime::paint::keep::slide {

using Rect4 = std::array<float, 4>;  // left, top, right, bottom
using Offset = std::array<float, 2>;  // points

// A node or a glyph of a slide's content, device pixels, as the last build left it.
struct Piece {
  Rect4 rect{};
  bool visible = false;
  bool drawn = false;  // glyphs: an instance of kind 2 was appended for it
  bool operator==(const Piece&) const = default;
};

// Where the moving span lies and what it moves in. The span moves along `axis`: its start and
// end there are points; across it keeps the extent of `span`.
struct Window {
  std::uint8_t axis = 0;  // 0 x, 1 y
  float base_offset = 0;  // the driver's offset on the axis when painted, points
  float offset_scale = 1;  // screen points per point of driver offset
  float span_start = 0, span_end = 0, span_length = 0;
  float device_scale = 1;
  Rect4 window = render::instance::UNBOUNDED;  // the fixed clip the span moves in
  Rect4 span{};                               // the span's clip when painted
  Rect4 content{};                            // the bounds of the slide's nodes
  // The window's edge fades with their positions, and the span's, which move with it.
  Rect4 window_fades{}, window_edges = render::instance::UNBOUNDED;
  Rect4 span_fades{}, span_edges = render::instance::UNBOUNDED;
  bool operator==(const Window&) const = default;
};

struct Slide {
  static constexpr std::uint8_t UNUSABLE = 0, VERIFIED = 1, UNVERIFIED = 2;
  std::vector<Piece> nodes;   // the nodes after the slide node, up to the range end
  std::vector<Piece> glyphs;  // every glyph of the content, drawn or culled
  std::size_t slide_node = 0;  // drives the window; the first node of the range
  std::size_t content_node = 0;  // its loop moves the content against the window
  std::size_t range_end = 0;
  std::size_t first = 0, end = 0;  // instances [first, end)
  Offset recorded{};  // the driver's offset when painted
  Offset expected{};  // driver plus content offset when painted
  Window window;
  std::uint8_t state = UNVERIFIED;
  bool operator==(const Slide&) const = default;
};

// A slide's clip and packed fade words at one driver offset.
struct Pose {
  Rect4 clip = render::instance::UNBOUNDED;
  std::array<std::uint32_t, 4> fade{};
  bool operator==(const Pose&) const = default;
};

// The loop offsets a loop frame samples: a node's offset at the frame's time, none when its
// loop stopped.
class Offsets {
 public:
  virtual std::optional<Offset> at(std::size_t node) const = 0;

 protected:
  ~Offsets() = default;
};

// The walk's side of slides: the position it reached, and the slide whose range is open.
struct Recorder {
  std::size_t node = 0;
  std::size_t count = 0;  // instances when the walk reached `node`
  float scale = 1;
  std::optional<std::size_t> open;
  std::size_t surfaces = 0, materials = 0;  // draws listed when the open slide opened
  std::vector<Slide> spare;  // records of earlier builds, kept for their storage
  bool operator==(const Recorder&) const = default;
};

// The pose at driver offset `driver`, or none when the window is empty, the span misses what
// it moves over, or it would show or hide a piece.
std::optional<Pose> pose(const Slide& s, Offset driver);
// Verifies each slide on first use against `previous` and poses it; appends one pose per slide
// to `out`. Answers the reason when a slide cannot be posed, else null.
const char* poses(std::span<Slide> slides, std::span<const render::instance::Instance> previous,
                  const Offsets& offsets, std::vector<Pose>& out);
// Writes each pose into the clip and fade lanes of its slide's instances; appends each index
// written to `touched`. Slides beyond the poses are left alone.
void apply(std::span<const Slide> slides, std::span<const Pose> poses,
           std::span<render::instance::Instance> instances, std::vector<std::uint32_t>& touched);

}  // namespace veda::runtime::paint::keep::slide
