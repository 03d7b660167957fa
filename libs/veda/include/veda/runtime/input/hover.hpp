#pragma once
// The hover decision for one node.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/records.hpp>

#include <cstddef>

namespace veda::runtime::input::hover {

struct Flip {
  dovu_diradi::curve::Anim anim;  // the enter motion when hovered, else the leave motion
  std::size_t index = 0;          // in the node store
  dovu_diradi::props::NodeId node = 0;
  bool hovered = false;
  bool changed = false;   // the hover amount's target differs from hovered
  bool disabled = false;  // not hovered and the node is not enabled
  bool operator==(const Flip&) const = default;
};

}  // namespace veda::runtime::input::hover
