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

// A rectangle (left, top, right, bottom) of node `index` after the zooms of all its ancestors.
std::array<float, 4> zoomed_rect(const std::vector<Node>& nodes, std::size_t index, const scroll::ScrollTables& tables,
                                 std::array<float, 4> rect, std::array<float, 2> bounds);

}  // namespace veda::runtime::anchor
