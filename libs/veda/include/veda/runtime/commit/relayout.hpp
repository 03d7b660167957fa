#pragma once
// Giving one node its final text layout at its solved width.
#include <veda/runtime/types.hpp>

namespace rivi_rodu {
class TextSystem;
}

namespace veda::runtime::commit::relayout {

// Lays out the node's text at `content_width` points, eliding it when it is clamped or
// truncated; a node without text is left alone.
void lay_out_text(rivi_rodu::TextSystem& text, Node& node, float content_width, float scale);

}  // namespace veda::runtime::commit::relayout
