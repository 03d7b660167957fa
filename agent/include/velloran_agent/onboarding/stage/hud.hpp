#pragma once
// The practice desktop's miniature heads-up display: a capsule with one thumbnail per
// practice workspace, a tile per window and each application's badge.
#include <velloran_agent/onboarding/demo.hpp>

#include <veda/el/el.hpp>

#include <string_view>

namespace velloran_agent {
struct Ui;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_agent::onboarding::stage::hud {

// The capsule, the last child of the practice desktop's screen. The Kit is not read.
veda::el::El hud(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const demo::Demo& demo, bool reduce_motion,
                 float hairline);

}  // namespace velloran_agent::onboarding::stage::hud

namespace velloran_agent::onboarding::stage {

// A square of side `size`: the application's icon when the catalog holds one (nothing is
// loaded here), else its initial on a dark rounded square.
veda::el::El app_badge(const Ui& ui, std::string_view bundle_id, float size);

}  // namespace velloran_agent::onboarding::stage
