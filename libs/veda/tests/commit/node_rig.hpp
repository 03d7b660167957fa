#pragma once
// Hand-built nodes and a motion scene that shows them, for driving the commit's install steps
// without a view.
#include <veda/runtime/types.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veda::testing_rig {

// A node at the window rectangle (x0, y0, x1, y1).
inline runtime::Node node_at(runtime::NodeId id, std::optional<std::size_t> parent, std::array<float, 4> rect = {0, 0, 10, 10}) {
  runtime::Node n;
  n.id = id;
  n.parent = parent;
  n.path = "n" + std::to_string(id);
  n.rect = rect;
  n.local = {rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
  return n;
}

// Inserts every node into the scene under its parent's id, with an exit that takes a while,
// and runs one frame so that they are present.
inline void show_nodes(dovu_diradi::scene::Scene& scene, const std::vector<runtime::Node>& nodes) {
  for (const runtime::Node& n : nodes) {
    dovu_diradi::scene::InsertSpec spec;
    if (n.parent) spec.parent = nodes.at(*n.parent).id;
    spec.frame = {n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
    spec.transition.enter_spring = dovu_diradi::spring::Spring::make(0.4f, 0);
    spec.transition.exit_spring = dovu_diradi::spring::Spring::make(0.4f, 0);
    scene.insert_delayed(n.id, spec, false, 0);
  }
  scene.frame();
}

}  // namespace veda::testing_rig
