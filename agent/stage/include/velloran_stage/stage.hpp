#pragma once
// The practice desktop of the tour's try-it step: a drawn miniature desktop of two workspaces,
// rebuilt from the demo state at every build and moved only by keyed springs and fades.
#include <velloran_stage/demo.hpp>

#include <veda/el/el.hpp>
#include <zevo_zovi/color.hpp>

#include <cstdint>
#include <string_view>

namespace velloran_apps {
class Catalog;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_stage {

// The whole desktop, keyed "demo-stage". Only the Kit's `dark` flag is read; `hairline` is one
// device pixel in points. `active` or a `front` outside 0..1 stops the build.
veda::el::El stage(const velloran_apps::Catalog& catalog, const veda_kit::tokens::kit::Kit& kit, demo::Demo demo,
                   bool reduce_motion, float hairline);
// One workspace ("ws0" or "ws1") with its two windows, the focused one last.
veda::el::El workspace(const demo::Demo& demo, std::uint64_t index, bool reduce_motion, float hairline);
// The parallax wallpaper behind the workspaces.
veda::el::El wallpaper(std::uint64_t current, bool reduce_motion);
// One soft elliptical glow over the whole wallpaper; the centre in fractions, radii in points.
veda::el::El glow(std::string_view key, float cx, float cy, float rx, float ry, zevo_zovi::Color color,
                  float strength);

}  // namespace velloran_stage
