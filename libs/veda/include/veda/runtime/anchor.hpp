#pragma once
// Floating elements placed beside their anchor's box inside the window, flipping sides when
// there is no room, and the zoom that anchored elements inherit from where they are anchored.
#include <veda/el/anchor.hpp>
#include <veda/runtime/types.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace dovu_diradi::scene {
class Scene;
}
namespace veda::runtime::scroll {
struct ScrollTables;
}

namespace veda::runtime::anchor {

// Room kept free between a placed element and the bounds, on every side.
inline constexpr float MARGIN = 8;
// The motion property of a node's animated zoom.
inline constexpr std::uint16_t ZOOM_PROPERTY = 89;

// The anchor a node carries, if any.
const el::anchor::Anchor* anchor_of(const Node& node);
// The first node before `index` in pre-order whose key is `key`.
std::optional<std::size_t> find_target(const std::vector<Node>& nodes, std::size_t index, std::string_view key);

// Top-left of a box of size (w, h) anchored to `target` (left, top, right, bottom) within
// bounds (bw, bh).
std::array<float, 2> anchor_position(const el::anchor::Anchor& anchor, std::array<float, 4> target, float w, float h,
                                     float bw, float bh);

// The zoom an anchored node takes from the ancestors of its target; 1 for others.
float inherited_zoom(const std::vector<Node>& nodes, std::size_t index);
// The same, reading an ancestor's animated zoom from the scene while a motion drives it.
float inherited_zoom_animated(const std::vector<Node>& nodes, std::size_t index, const dovu_diradi::scene::Scene& scene);
// The same, with the ancestor's zoom read by `zoom_of`.
float inherited_zoom_with(const std::vector<Node>& nodes, std::size_t index,
                          const std::function<float(const Node&)>& zoom_of);

// The paint transform of an anchored node drawn under a zoom: its offset, the pivot and scale
// it is zoomed by, and a second pivot-and-scale block for nodes that start a zoom chain.
struct InheritedTransform {
  std::array<float, 2> offset{};
  std::array<float, 2> pivot{};
  std::array<float, 2> pivot_again{};
  float scale = 1;
  std::array<float, 2> second_pivot{};
  float second_scale = 1;
  std::uint8_t flag = 0;
  std::array<float, 2> cleared{};
  bool operator==(const InheritedTransform&) const = default;
};

// Places an anchored node of laid-out box `box` (x, y, width, height) beside `target` under
// zoom `zoom` within the viewport; `drawn_at` is the node's world position in the motion
// scene, when it has one. `inherited_flag` is the parent record's flag.
InheritedTransform anchored_inh_at(const el::anchor::Anchor& anchor, std::array<float, 4> target,
                                   std::uint8_t inherited_flag, std::array<float, 4> box,
                                   std::optional<std::array<float, 2>> drawn_at, float zoom,
                                   std::array<float, 2> viewport);

// A rectangle (left, top, right, bottom) of node `index` after the zooms of all its ancestors.
std::array<float, 4> zoomed_rect(const std::vector<Node>& nodes, std::size_t index, const scroll::ScrollTables& tables,
                                 std::array<float, 4> rect, std::array<float, 2> bounds);

}  // namespace veda::runtime::anchor
