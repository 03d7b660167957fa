#pragma once
// The element's handler set: shared functions kept copy-on-write, released in field order.
#include <veda/el/drag_out.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/records.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/rc.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::live {
class Source;
}
namespace veda::clipboard::content {
struct ClipboardContent;
}
namespace veda::clipboard {
using content::ClipboardContent;
}
namespace veda::input::canvas_input {
struct CanvasInput;
}
namespace veda::el::drop {
struct DropSpec;
}
namespace veda::el::layout_watch {
struct ScrollPos;
}
namespace veda::runtime::selection::selectable::text_selection {
struct TextSelection;
}

namespace veda::el {

// A paste handler and the option byte that says which clipboard forms it takes.
struct PasteFn {
  Fn<void(States, const clipboard::ClipboardContent&, Tx&)> handler;
  std::uint8_t options = 0;
};

}  // namespace veda::el

namespace veda::el::handler_set {

using Press = Fn<void(States, Tx&)>;
using PointerFn = Fn<void(States, handlers::PointerEvent, Tx&)>;
using HoverChange = Fn<void(States, bool, Tx&)>;
using DragFn = Fn<void(States, handlers::Drag&, Tx&)>;
using LayoutFn = Fn<void(States, Rect4, Tx&)>;

// What a selection listener hears: the selection, if any, and its two flags.
struct SelectionNote {
  std::shared_ptr<const runtime::selection::selectable::text_selection::TextSelection> selection;
  std::uint8_t had_selection = 0;  // the listener had heard a selection before
  std::uint8_t dragging = 0;       // the selection is still being dragged
};

// The focus-change slot: its flag and handler.
struct FocusChange {
  bool flag = false;
  HoverChange handler;
};

// Action dispatch when scrolled within a distance of the end.
struct Hold {
  zevo_zovi::Rc<std::string> name;
  float value = 0;
  Fn<bool(States, bool)> handler;
};

// The spellcheck setting a text field's context menu offers, and who hears the new one.
struct Spellcheck {
  bool on = false;
  Fn<void(States, bool, Tx&)> toggle;
};

struct Handlers {
  Handlers();
  Handlers(const Handlers&);
  Handlers& operator=(const Handlers&);
  ~Handlers();

  std::optional<PasteFn> paste;
  Fn<void(States, bool, Tx&)> on_window_focus;  // focused
  std::optional<FocusChange> focus_change;
  Press field_menu;
  std::optional<focus::ModalSpec> modal;
  Press on_press;
  Press on_double_press;
  PointerFn on_secondary_press;
  Press on_middle_press;
  Press on_hover;
  HoverChange on_hover_change;
  PointerFn on_pointer_move;
  zevo_zovi::Boxed<::veda::input::canvas_input::CanvasInput> gestures;
  DragFn on_drag;
  PointerFn on_pointer_move_local;
  Press on_drag_start;
  Fn<void(States, drag_out::DragOutcome, Tx&)> on_drag_end;
  zevo_zovi::Boxed<drop::DropSpec> drop;
  Fn<bool(States, bool)> at_bottom;
  float at_bottom_threshold = 1;  // how far from the end still counts as at it
  std::optional<std::string> at_bottom_tail;  // a last element that counts as the end while in view
  std::optional<Hold> hold;
  Fn<bool(States, std::size_t, std::size_t)> on_visible_rows;  // first, end
  LayoutFn on_layout;
  Fn<void(States, Rect4)> on_screen_rect;
  LayoutFn on_drawn_layout;
  HoverChange on_visible;
  std::shared_ptr<zevo_zovi::live::Source> live_source;
  Fn<void(const layout_watch::ScrollPos&)> scroll_watch;
  Press copy_source;
  Fn<void(States, const SelectionNote&, Tx&)> on_selection_change;
  // Given the selection within the element, the text a copy takes instead; none keeps the
  // joined text.
  Fn<std::optional<std::string>(const runtime::selection::selectable::text_selection::TextSelection&)> on_copy;
  // Asked for what a drag leaving the window carries; none keeps the drag inside.
  Fn<std::optional<drag_out::DragItem>(States)> drag_out_source;
  std::optional<Spellcheck> spellcheck;
  // Told the new list when the field menu changes the spelling languages.
  Fn<void(States, const std::vector<std::string>&, Tx&)> spellcheck_languages;
  // Plain values.
  std::optional<float> press_scale;        // read when a press goes down
  std::optional<float> drag_out_distance;  // 4 points when unset
  std::optional<::veda::input::cursor::Cursor> cursor;
  float hover_enter_delay = 0;
  float hover_leave_delay = 0;
  std::uint32_t selection_word = 0;  // read with on_selection_change
  bool touch_drag_at_once = false;
  bool press_on_down = false;
};

}  // namespace veda::el::handler_set
