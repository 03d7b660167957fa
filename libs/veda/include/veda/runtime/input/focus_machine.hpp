#pragma once
// Keyboard focus as the runtime keeps it: the focus record with its flags and scope memory,
// and the keyboard state around it.
#include <veda/runtime/input/focus.hpp>
#include <veda/runtime/input/physical.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

namespace dudo_veru::history {
struct History;
}

namespace veda::runtime::input::focus_machine {

// Focused or blurred; both states share one layout.
struct Focus {
  bool focused = false;
  // Focused: the focus came from hovering and follows the pointer. Blurred: focus was
  // cleared and the last path is still remembered.
  bool flag = false;
  std::optional<std::string> anchor;  // where Tab continues when nothing is focused
  // Focused: the focused element's node path (always present). Blurred: the element that
  // held focus before the blur.
  std::optional<std::string> path;
  bool operator==(const Focus&) const = default;
};

// What moves the focus record. Only `Move` can change which element is focused.
namespace event {
struct Move {
  std::optional<std::string> target;  // none: blur
  bool ring = false;
  bool keep_activation = false;
};
struct HoverHeld {
  bool held = false;
};
struct Keyboard {};
struct WindowActivated {};
struct Pointer {};
struct Anchor {
  std::string path;
};
struct ForgetRestorable {};
struct ForgetLast {};
}  // namespace event
using FocusEvent = std::variant<event::Move, event::HoverHeld, event::Keyboard, event::WindowActivated,
                                event::Pointer, event::Anchor, event::ForgetRestorable, event::ForgetLast>;

inline constexpr std::size_t SCOPE_MEMORY = 16;

struct FocusState {
  // (scope path, element path), most recent first; at most 16, one per scope.
  std::vector<std::pair<std::string, std::string>> scope_memory;
  Focus focus;
  bool keyboard_visible = false;    // rings are drawn only while set
  bool within_visible = false;      // focus-within rings that ask for it show only while set
  bool activation_repaint = false;  // repaint when the window next becomes key
  bool operator==(const FocusState&) const = default;

  // True when the focused element changed.
  bool step(FocusEvent event);
  void remember_scope(std::string scope, std::string element);
  std::optional<std::string_view> scope_memory_of(std::string_view scope) const;
  // Reinstates a record taken out earlier, unless something is focused now.
  void put_back(Focus record);
};

// Type-to-select: the characters typed so far and when the last one came.
struct TypeSelect {
  std::optional<std::string> buffer;  // lower-cased
  double last = 0;                    // frame clock seconds
  bool operator==(const TypeSelect&) const = default;

  void reset() { buffer.reset(); }
  // The member position the typed text selects among `labels` (lower-cased accessible labels,
  // none for members without one): one letter repeated cycles from after `current`; a longer
  // prefix matches from the first. A pause over a second starts afresh.
  std::optional<std::size_t> select(std::span<const std::optional<std::string>> labels, std::size_t current,
                                    std::string_view typed, double now);
};

struct KeyboardState {
  std::optional<focus::ModalScope> modal;
  FocusState focus;
  TypeSelect type_select;
  std::optional<physical::Activation> activation;
  // Edit histories of focused fields that left the tree.
  std::vector<std::weak_ptr<dudo_veru::history::History>> unmounted_histories;
  std::uint8_t modality = 0;  // 2: keyboard
  std::uint8_t warned = 0;    // routing diagnostics given already, one bit each (this runtime's)

  // Whether a key must be dropped: a repeat of the held activation key after focus moved.
  // `code` is the physical key, 255 for a key action.
  bool held_gate(std::uint8_t code, const std::optional<dudo_veru::keys::Key>& key, bool repeat);
};

}  // namespace veda::runtime::input::focus_machine
