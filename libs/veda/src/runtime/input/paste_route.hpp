#pragma once
// Where a paste goes, shared by the latch that starts a clipboard read and the dispatcher that
// delivers the content: the focused field when its editor is reachable, else the window.
#include <veda/runtime/input/action.hpp>

#include <optional>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::input::paste_route {

action::PasteTarget current_target(const RuntimeCore& core);
// The window's own paste handler: the app root's, inside the open modal its root's.
std::optional<std::size_t> app_root(const RuntimeCore& core);

}  // namespace veda::runtime::input::paste_route
