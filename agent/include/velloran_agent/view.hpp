#pragma once
// The settings window's view, built afresh from the interface state on every frame: the
// sidebar, the panel with the pane's header, error rail and body, and the overlays above.
#include <veda/el/el.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veda::runtime::cx {
struct CxCore;
}

namespace velloran_agent {
struct Ui;
enum class Pane : std::uint8_t;
}  // namespace velloran_agent

namespace velloran_agent::view {

// The smallest the window gets; the view never lays itself out smaller (a playground stage can
// be narrower: it shows part of the window then, not a squeezed one).
inline constexpr std::pair<float, float> WINDOW_MIN_SIZE{860, 580};

// The window's root element.
veda::el::El view(Ui& ui, veda::runtime::cx::CxCore& cx);
// The centred content column: full width up to 752 points.
veda::el::El column(std::string_view key);
// The pane's scrolling body around its content; its layout stores the content width in `Ui`.
veda::el::El scroll_body(std::string_view key, veda::el::El content);

// The error rail's message: the failed edit, else the document's load error, else the
// engine's last error.
std::optional<std::string> error_message(const Ui& ui);
// The element key of a pane ("general", ...).
std::string_view pane_key(Pane pane);

}  // namespace velloran_agent::view
