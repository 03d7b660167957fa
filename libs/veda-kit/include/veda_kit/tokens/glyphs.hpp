#pragma once
// The kit's own glyphs, drawn on a 16-unit square in the current colour.
#include <rivi_rodu/icon.hpp>

namespace veda_kit::tokens::glyphs {

using IconSpec = rivi_rodu::icon::IconSpec;

extern const IconSpec CHECK;
extern const IconSpec CHECK_SMALL;
extern const IconSpec CHEVRON_DOWN;
extern const IconSpec CHEVRON_UP;
extern const IconSpec CARET_RIGHT;
extern const IconSpec TRIANGLE_DOWN;
extern const IconSpec TRIANGLE_RIGHT;
extern const IconSpec CLOSE;
extern const IconSpec COPY;
extern const IconSpec SEARCH;
extern const IconSpec LOCK;
extern const IconSpec EYE;
extern const IconSpec EYE_OFF;
extern const IconSpec CIRCLE_X;
extern const IconSpec DASH;
extern const IconSpec ARROW_RIGHT;

}  // namespace veda_kit::tokens::glyphs
