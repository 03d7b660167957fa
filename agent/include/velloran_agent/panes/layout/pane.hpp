#pragma once
// The Layout pane: the layout mode of new windows, the window gaps and the single-window
// caps, over miniature displays that preview them.
#include <velloran/spacing.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::panes::layout {

using velloran::spacing::Spacing;
using CapSetter = Spacing (*)(Spacing, std::int32_t);

Spacing with_width(Spacing s, std::int32_t v);
Spacing with_height(Spacing s, std::int32_t v);

inline constexpr std::array<std::int32_t, 3> WIDTH_OPTIONS{1440, 1680, 1920};
inline constexpr std::array<std::int32_t, 3> HEIGHT_OPTIONS{900, 1050, 1200};

// "Off" and the options, then "{} px" for a value in the file that none of them is.
std::vector<std::pair<std::string, std::int32_t>> cap_options(const std::array<std::int32_t, 3>& options,
                                                              std::int32_t current);
// The cap's segmented control, named `label` as its row is.
veda::el::El cap_picker(const veda_kit::tokens::kit::Kit& kit, std::string_view key, std::string_view label,
                        const std::array<std::int32_t, 3>& options, std::int32_t current, CapSetter setter);

// The gaps as the pane shows them: a drag in progress, else the file's.
Spacing shown_gaps(const Ui& ui);
// Whether the edges get sliders of their own.
bool split(std::uint8_t separate_gaps, const Spacing& gaps);

veda::el::El pane(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, float hairline);

}  // namespace velloran_agent::panes::layout
