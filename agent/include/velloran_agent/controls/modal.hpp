#pragma once
// Modal sheets: a titled panel with a footer of buttons, shown over a dimming scrim that
// covers the window, centred over the pane area, keeping keyboard focus inside.
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::controls::modal {

using veda::el::El;
using veda_kit::Kit;

// Runs when the scrim is pressed or the framework dismisses the modal scope.
using Dismiss = void (*)(Ui&);

El modal_panel(const Kit& kit, std::string_view key, std::string_view title, std::uint16_t width,
               std::vector<El> body, std::vector<El> footer, float hairline);
// Appends the scrim "{key}-scrim", then the layer "{key}-layer" holding the panel.
void modal_sheet(const Kit& kit, std::string_view key, El panel, Dismiss dismiss, std::vector<El>& overlays);

}  // namespace velloran_agent::controls::modal
