#pragma once
// The state the story playground's own element handlers work on.
#include <dudo_veru/text_edit.hpp>
#include <veda/el/records.hpp>

namespace veda::playground {

struct Controls {
  dudo_veru::TextEdit filter;                  // its text is the story filter
  el::Fn<void(float, float)> save_widths;      // sidebar width, side width; may be empty
  float sidebar_w = 200;
  float side_w = 264;
};

}  // namespace veda::playground
