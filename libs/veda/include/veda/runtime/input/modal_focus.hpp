#pragma once
// The stack of open modal layers, each with the element focus returns to when it closes.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veda::runtime::input::modal_focus {

struct ModalLayer {
  std::string key;                         // the modal root's node path
  std::optional<std::string> return_path;  // focused again when the layer closes
  bool pointer_opened = false;             // a menu or list box opened while rings were off
  bool operator==(const ModalLayer&) const = default;
};

namespace event {
struct Opened {
  ModalLayer layer;
};
struct Closed {
  bool handled = false;  // focus already sits on a reachable element outside the closed modal
};
struct Refocus {};
}  // namespace event
using ModalEvent = std::variant<event::Opened, event::Closed, event::Refocus>;

namespace effect {
struct Entered {
  bool operator==(const Entered&) const = default;
};
struct Return {
  std::optional<std::string> path;
  bool ring = false;  // the ring may show
  bool operator==(const Return&) const = default;
};
struct FocusInside {
  bool operator==(const FocusInside&) const = default;
};
}  // namespace effect
using ModalEffect = std::variant<effect::Entered, effect::Return, effect::FocusInside>;

// Idle while the stack is empty; the topmost layer is last.
struct ModalFocus {
  std::vector<ModalLayer> layers;
  // At most one effect.
  std::optional<ModalEffect> step(ModalEvent event);
  bool operator==(const ModalFocus&) const = default;
};

}  // namespace veda::runtime::input::modal_focus
