#pragma once
// The element value every view is built from: a small inline part that every element needs
// and shared, copy-on-write parts that most elements never allocate.
#include <veda/el/visual.hpp>
#include <veda/records.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/cold.hpp>
#include <zevo_zovi/rc.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::memo::built {
struct Built;
}
namespace veda::el::text_spec {
struct TextSpec;
}
namespace veda::el::handler_set {
struct Handlers;
}
namespace veda::el::rare {
struct ElCold;
}
namespace veda::input {
struct PhysicalInput;
namespace cursor {
struct Cursor;
}
}  // namespace veda::input
namespace dudo_veru {
class TextEdit;
}

namespace veda::el {

// Flag bits with a known use.
namespace flag {
inline constexpr std::uint16_t VIRTUAL_BELOW = 1 << 0;  // propagates to the container
inline constexpr std::uint16_t BUTTON = 1 << 1;
inline constexpr std::uint16_t QUIET_ROW = 1 << 4;  // a row that mounts without its enter motion
inline constexpr std::uint16_t COPY_READ = 1 << 8;
inline constexpr std::uint16_t MEMO = 1 << 10;  // follows the presence of the memo record
// Bits memo reuse ignores.
inline constexpr std::uint16_t MEMO_IGNORED = VIRTUAL_BELOW | QUIET_ROW | COPY_READ | MEMO;
}  // namespace flag

class El {
 public:
  El();
  El(const El&);
  El(El&&) noexcept;
  El& operator=(const El&);
  El& operator=(El&&) noexcept;
  ~El();

  veda_layout::style::CompactStyle style;
  visual::Visual visual;
  std::vector<El> children;
  std::optional<std::string> key_text;
  zevo_zovi::Rc<text_spec::TextSpec> text;
  zevo_zovi::Cold<handler_set::Handlers> handlers;
  zevo_zovi::Rc<memo::built::Built> memo;
  zevo_zovi::Cold<rare::ElCold> cold;
  std::uint16_t flags = 0;
  std::uint8_t role = 0;  // index in the role table; 255: the word is in cold->role_name
  // Copied into the node and compared by memo reuse; no builder sets them.
  std::uint8_t spare_byte = 0;
  float spare_factor = 1;

  // Stores a copy of the text as the key, replacing any earlier one.
  El key(std::string_view text) &&;
  // Appends a child; bit 0 propagates up and bit 10 follows the child's memo record.
  El child(El c) &&;
  void push_child(El c);
  // The memo record's built children first, then the element's own, in order.
  void all_children(const std::function<void(const El&)>& visit) const;

  // Builders that record handlers; defined in <veda/el/handlers.hpp>.
  template <class S, class F>
  El on_press(F f) &&;
  template <class S, class F>
  El& set_on_press_tx(F f) &;
  template <class S, class F>
  El on_double_press_tx(F f) &&;
  template <class S, class F>
  El on_secondary_press(F f) &&;
  template <class S, class F>
  El on_hover_change(F f) &&;
  template <class S, class F>
  El on_drag(F f) &&;
  template <class S, class F>
  El on_layout(F f) &&;
  template <class S, class F>
  El modal(F f, bool flag) &&;
  template <class S, class F>
  El on_step(F f) &&;
  template <class S, class F>
  El on_physical_input(F f) &&;
  // On a text input only; elsewhere they change nothing.
  template <class S, class F>
  El on_edit(F f) &&;
  template <class S, class F>
  El on_submit(F f) &&;
  El cursor(::veda::input::cursor::Cursor c) &&;
  template <class F>
  El on_hover_change_any(F f) &&;
  template <class F>
  El on_pointer_move_any(F f) &&;
  template <class F>
  El on_drag_any(F f) &&;
};

// The text element constructor: role 1 ("text").
El text(std::string content);

// The inline visual compared as memo reuse does: background and opacity as floats,
// radius by its bits so two per-corner radii (NaN) are equal.
bool visual_memo_equal(const visual::Visual& a, const visual::Visual& b);

}  // namespace veda::el
