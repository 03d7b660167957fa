#pragma once
// The context a view function builds with.
#include <veda/memo/reads.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veda::runtime::cx {

struct CxCore {
  float width = 0;
  float height = 0;
  float scale = 1;
  bool dark = true;
  bool reduce_motion = false;
  // The runtime's values; a view may ask for others.
  float time_scale = 1;
  float content_zoom = 1;
  bool sticky = false;  // stays set once any absorbed context set it
  // The rectangles the view saw at the last commit, and the reads it made in this build.
  memo::reads::LayoutRects layout_rects;
  std::vector<memo::reads::LayoutRead> layout_reads;

  // Records a read of the named element and answers the rectangle the last layout gave it
  // (none before the first layout, or when no element carries the name).
  std::optional<memo::reads::Rect> read_layout(std::string name, std::optional<memo::reads::Same> same = {},
                                               std::uint64_t tag = 0);
};

}  // namespace veda::runtime::cx
