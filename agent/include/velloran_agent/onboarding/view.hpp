#pragma once
// The tour drawn over the settings window: its pages, header and footer.
#include <optional>
#include <string_view>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace rivi_rodu::icon {
struct Icon;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding::view {

using veda::el::El;
using veda_kit::tokens::kit::Kit;

// None without a tour. `hairline` is one device pixel in points.
std::optional<El> overlay(const Ui& ui, const Kit& kit, bool reduced_motion, float hairline);
El welcome(const Kit& kit, float hairline);
El welcome_hero(const Kit& kit, float hairline);
// A page's heading: the title, and the body under it when given.
El title_block(const Kit& kit, std::string_view title, std::optional<std::string_view> body);

// The permission row's icon, "velloran-accessibility".
extern const rivi_rodu::icon::Icon ACCESSIBILITY_ICON;

}  // namespace velloran_agent::onboarding::view
