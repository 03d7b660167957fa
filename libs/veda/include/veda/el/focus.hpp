#pragma once
// An element's keyboard-focus part and the modal dismiss record.
#include <veda/el/visuals.hpp>
#include <veda/el/records.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace veda::input {
struct PhysicalInput;
}
namespace dudo_veru::keys {
struct KeyEvent;
}

namespace veda::el::focus {

struct FocusSpec {
  FocusSpec();
  FocusSpec(const FocusSpec&);
  FocusSpec& operator=(const FocusSpec&);
  ~FocusSpec();

  std::optional<std::string> return_to;  // a key
  // The raw-key handler: sees observations before the logical key; true consumes them.
  Fn<bool(States, const ::veda::input::PhysicalInput&, Tx&)> physical_input;
  Fn<void(States, std::int32_t, Tx&)> step;
  Fn<void(States, bool, Tx&)> step_end;  // Home (false) or End (true)
  std::optional<visuals::Outline> ring;
  std::optional<zevo_zovi::Color> highlight;
  std::optional<zevo_zovi::Color> fill;  // laid over the fill while the focus ring shows
  bool focusable = false;
  bool refused = false;
  bool group = false;
  bool selected = false;
  bool no_ring = false;
  bool default_button = false;
  bool follows = false;
  // Read by the virtual-list windowing to find the row holding focus.
  bool container = false;
  bool entry = false;
  // Kept at their defaults by the builders; the focus machine gives them their use.
  zevo_zovi::Rc<std::string> spare_text;
  // The element's own key press and key release handlers; true consumes the key.
  Fn<bool(States, const dudo_veru::keys::KeyEvent&, Tx&)> on_key;
  Fn<bool(States, const dudo_veru::keys::KeyEvent&, Tx&)> on_key_up;
  Fn<void(States, Tx&)> spare_handler_3;
  std::optional<std::array<std::uint8_t, 16>> spare_value;
  std::int32_t tab_index = 0;  // negative: no Tab stop; 1 or more: before every 0, ascending
  // The ring lights while the element whose last path segment names this key is focused.
  std::optional<std::string> ring_target;
  // The ring lights while focus is inside the element; optionally only while the runtime
  // shows focus within. The ring builders clear both.
  bool ring_within = false;
  bool ring_within_visible_only = false;
};

// The dismiss handler of a modal layer and the flag of the modal builder.
struct ModalSpec {
  ModalSpec();
  ModalSpec(const ModalSpec&);
  ModalSpec& operator=(const ModalSpec&);
  ~ModalSpec();

  Fn<void(States, Tx&)> dismiss;
  bool flag = false;
};

}  // namespace veda::el::focus
