#pragma once
// The theme's own icons, drawn on a 16-unit square (CIRCLE_X on 20) in the current colour.
#include <rivi_rodu/icon.hpp>

namespace veda_theme_sablecot::icons {

using IconSpec = rivi_rodu::icon::IconSpec;

extern const IconSpec CHECK_SMALL;
extern const IconSpec XMARK_SMALL;
extern const IconSpec MAGNIFYING_GLASS;
extern const IconSpec FILL_TRIANGLE_DOWN;
extern const IconSpec COPY;
extern const IconSpec PLUS;
extern const IconSpec CLOSE;
extern const IconSpec CIRCLE_X;
extern const IconSpec KEYBOARD;

}  // namespace veda_theme_sablecot::icons
