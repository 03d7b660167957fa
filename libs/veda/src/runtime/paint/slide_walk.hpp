#pragma once
// The paint walk's recording of slides.
#include <veda/runtime/paint/build.hpp>
#include <veda/runtime/paint/keep/slide.hpp>

#include <cstddef>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::paint::state {
struct PaintState;
}

namespace veda::runtime::paint::walk {

struct Visit;

// A build starts without slides; the records' storage is kept.
void slides_begin(state::PaintState& p);
// The walk reached `node`: records the position, and closes the open slide when the node lies
// outside it. A slide that listed native-surface or material draws can never replay, since
// those draws keep the clip they were painted with.
void slide_reached(RuntimeCore& core, std::size_t node);
// Closes the open slide, if any, after the last node.
void slide_close(RuntimeCore& core);
// A glyph of the open slide's content, drawn or culled; null while no slide is open.
keep::slide::Piece* slide_glyph(state::PaintState& p, const keep::slide::Rect4& rect, bool visible);
// At the end of a node's own paint: opens a slide when the node drives one.
void slide_opens(RuntimeCore& core, const Visit& v, const build::InheritedPaint& parent);

}  // namespace veda::runtime::paint::walk
