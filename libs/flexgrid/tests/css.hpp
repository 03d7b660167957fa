#pragma once
// Turns a fixture element's inline declarations into an engine style, and the box-run measure
// of a measured leaf.
#include <string>
#include <vector>

#include <flexgrid/owned_tree.hpp>

namespace flexgrid::testing {

struct Declarations {
  Style style;
  bool measured_run = false;  // font-size: 0 on a box holding inline-blocks
};

// Reads "prop: value; ..." with the HTML defaults of a div (display block, position static).
Declarations parse_declarations(const std::string& text);

// A greedy line wrapper over fixed boxes, like inline-blocks with vertical-align: top.
OwnedTree::Measure box_run_measure(std::vector<Size<float>> boxes);

}  // namespace flexgrid::testing
