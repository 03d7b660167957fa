#pragma once
// The practice desktop's miniature heads-up display: a capsule with one thumbnail per
// practice workspace, a tile per window and each application's badge.
#include <velloran_stage/demo.hpp>

#include <veda/el/el.hpp>

#include <string_view>

namespace velloran_apps {
class Catalog;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_stage::hud {

// The capsule, the last child of the practice desktop's screen. The Kit is not read.
veda::el::El hud(const velloran_apps::Catalog& catalog, const veda_kit::tokens::kit::Kit& kit, const demo::Demo& demo,
                 bool reduce_motion, float hairline);

}  // namespace velloran_stage::hud

namespace velloran_stage {

// A square of side `size`: the application's icon when the catalog holds one (nothing is
// loaded here), else its initial on a dark rounded square.
veda::el::El app_badge(const velloran_apps::Catalog& catalog, std::string_view bundle_id, float size);

}  // namespace velloran_stage
