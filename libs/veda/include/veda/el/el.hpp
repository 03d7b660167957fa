#pragma once
// The element value every view is built from: a small inline part that every element needs
// and shared, copy-on-write parts that most elements never allocate.
#include <veda/el/key_text.hpp>
#include <veda/el/selection_look.hpp>
#include <veda/el/text.hpp>
#include <veda/el/visual.hpp>
#include <veda/el/records.hpp>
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
namespace veda::el::sticky {
struct Sticky;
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
namespace dudo_veru::model {
struct RichStyle;
}
namespace zevo_zovi::live {
struct Bound;
}
namespace zevo_zovi::tok {
struct TextStyle;
}
namespace dovu_diradi::looping {
struct LoopSpec;
}
namespace dovu_diradi::sequence {
struct Sequence;
}
namespace rivi_rodu::layout::run {
struct Run;
}
namespace veda::el::virtual_rows {
struct RowSource;
}
namespace veda::el {
struct GrowthSpec;
}
namespace veda::el::layout_watch {
struct ScrollPos;
}

namespace veda::el {

// Horizontal placement of a text's lines: start of its direction, centre, or end.
enum class TextAlign : std::uint8_t { Start = 0, Center = 1, End = 2 };
// Where elided text gets its ellipsis: the start is kept (End), both ends, or the end.
enum class Elide : std::uint8_t { End = 0, Middle = 1, Start = 2 };

// Flag bits with a known use.
namespace flag {
inline constexpr std::uint16_t VIRTUAL_BELOW = 1 << 0;  // propagates to the container
inline constexpr std::uint16_t BUTTON = 1 << 1;
inline constexpr std::uint16_t QUIET_ROW = 1 << 4;  // a row that mounts without its enter motion
inline constexpr std::uint16_t COPY_READ = 1 << 8;
inline constexpr std::uint16_t MEMO = 1 << 10;  // follows the presence of the memo record
// The two-bit pointer field (bits 11-12); the value 1 marks a window-drag area: a press that no
// handler within takes moves the window, a double press runs the title-bar action.
inline constexpr std::uint16_t POINTER_MODE = 3 << 11;
inline constexpr std::uint16_t WINDOW_DRAG = 1 << 11;
// Bits memo reuse ignores.
inline constexpr std::uint16_t MEMO_IGNORED = VIRTUAL_BELOW | QUIET_ROW | COPY_READ | MEMO;
}  // namespace flag

class El {
 public:
  El();
  El(const El&);
  El(El&&) noexcept;
  El& operator=(const El&);
  // Inline for the self-assignment of `e = std::move(e).builder()`, which then costs nothing.
  El& operator=(El&& o) noexcept {
    if (this != &o) move_from(o);
    return *this;
  }
  ~El();

  // A new member needs its line in the move assignment too.
  veda_layout::style::CompactStyle style;
  visual::Visual visual;
  std::vector<El> children;
  KeyText key_text;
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
  El&& key(std::string_view text) &&;
  El&& key(std::string&& text) &&;
  El&& key(const char* text) &&;
  // Appends a child; bit 0 propagates up and bit 10 follows the child's memo record.
  El&& child(El c) &&;
  void push_child(El&& c);
  void push_child(const El& c);
  // The memo record's built children first, then the element's own, in order.
  void all_children(const std::function<void(const El&)>& visit) const;
  // Replaces the memo record by a copy of its built children placed before the own ones; a
  // record that allows capture stays in the rare fields for flatten.
  void expand_memo();

  // Layout style: absolute placement, margins and simple grids.
  El&& absolute(float x, float y) &&;
  El&& mt(float v) &&;
  El&& mb(float v) &&;
  El&& ml(float v) &&;
  El&& mr(float v) &&;
  El&& mx(float v) &&;
  El&& my(float v) &&;
  El&& equal_columns(std::uint32_t n) &&;
  El&& grid_cell(std::uint16_t column_index) &&;

  // Accessibility and help text.
  // The role word (static text); `role` itself holds its index in the table.
  El&& a11y_role(std::string_view static_word) &&;
  El&& label(std::string_view text) &&;
  El&& description(CowText text) &&;
  El&& shortcut_hint(std::string text) &&;
  El&& active_descendant(std::string key) &&;  // an empty key changes nothing
  El&& level(std::uint32_t level) &&;
  El&& expanded(bool expanded) &&;
  El&& checked(bool checked) &&;
  El&& checked_mixed() &&;
  El&& position_in_set(std::uint64_t position, std::uint64_t size) &&;
  El&& invalid(bool invalid) &&;
  El&& a11y_hidden() &&;
  // Disabled elements also refuse focus.
  El&& disabled(bool disabled) &&;
  // An empty text clears the help; on an element without rare fields it allocates nothing.
  El&& help(std::string text) &&;
  El& set_help(std::string text) &;
  // Where its tooltip goes: 0 above, 1 below, 2 left, 3 right; anything else leaves it to the
  // tooltip's own placement.
  El&& tip_placement(std::uint8_t side) &&;
  // Its help shows without the pointer, when no element painted before it asked first.
  El&& default_help(bool asks = true) &&;

  // Keyboard focus.
  El&& focusable(bool focusable) &&;
  El&& focus_ring(zevo_zovi::Color color, float width, float offset) &&;
  El&& no_focus_ring() &&;
  El&& focus_highlight(zevo_zovi::Color color) &&;
  El&& focus_group() &&;
  El&& focus_selected(bool selected) &&;
  El&& focus_follows() &&;
  El&& default_button() &&;
  El&& focus_return(std::string key) &&;

  // Looks. Values that cannot be drawn are clamped or remove the effect.
  El&& border(zevo_zovi::Color color, float width) &&;
  El&& border_sides(float top, float right, float bottom, float left, zevo_zovi::Color color) &&;
  El&& border_gradient(zevo_zovi::Color top, zevo_zovi::Color bottom, float width) &&;
  El&& border_dash(float dash, float gap) &&;
  El&& radius(float radius) &&;  // negative: a continuous corner of that size
  El&& corners(float top_left, float top_right, float bottom_right, float bottom_left) &&;
  El&& hover(zevo_zovi::Color color) &&;
  El&& press(zevo_zovi::Color color) &&;
  // The foreground colour of the element's text and icon.
  El&& color(zevo_zovi::Color color) &&;
  El&& gradient(zevo_zovi::Color top, zevo_zovi::Color bottom) &&;
  El&& linear_gradient(float angle, std::vector<std::pair<float, zevo_zovi::Color>> stops) &&;
  El&& radial_gradient(float center_x, float center_y, float radius_x, float radius_y,
                     std::vector<std::pair<float, zevo_zovi::Color>> stops) &&;
  El&& box_shadow(visuals::Shadow shadow) &&;
  El&& shadow(float y, float blur, zevo_zovi::Color color) &&;
  El&& outline(zevo_zovi::Color color, float width, float offset) &&;
  El&& clip_rounded(float radius) &&;
  El&& clip_fade(float left, float top, float right, float bottom) &&;
  El& set_clip_soft(float width) &;
  El&& group_opacity(float rest, float active) &&;
  El&& layer_opacity(float factor) &&;
  El&& group_color(zevo_zovi::Color color) &&;
  El&& backdrop_blur(float radius) &&;
  El&& shape(zevo_zovi::shape::Shape shape) &&;
  El&& pixels(const rizo_zozod::pixels::Pixels& pixels) &&;
  El&& mirror_in_rtl() &&;

  // Text; builders that need a text part do nothing to an element without one.
  El&& font(const zevo_zovi::tok::TextStyle& style) &&;
  El&& wrap() &&;
  // Text that arrives later shows word by word, each word over `seconds`.
  El&& reveal(float seconds) &&;
  El&& justify() &&;  // wraps, spreading each line but a paragraph's last across the width
  El&& align(TextAlign align) &&;
  El& set_elide(Elide mode) &;
  El&& single_line() &&;  // text inputs only
  El&& truncate_fade() &&;
  El&& truncate_fade_width(float width) &&;
  El&& rich_style(const dudo_veru::model::RichStyle& style) &&;
  El&& advance_in(const std::shared_ptr<const rivi_rodu::layout::run::Run>& run, std::uint64_t start) &&;
  // Text a drag can select; a selection spanning elements stays inside one selection group.
  El&& selectable() &&;
  El&& unselectable() &&;
  El&& selection_group() &&;
  // The selection's look in a key window and in any other, for a text or a text input.
  El&& selection_colors(SelectionSet active, SelectionSet inactive) &&;
  // How the text joins its neighbours when copied: a prefix such as a list marker, and the
  // least line breaks before and after it.
  El&& copy_prefix(std::string prefix) &&;
  El&& copy_breaks(std::uint8_t before, std::uint8_t after) &&;
  // Rebuild a text input's chips and shown runs from its editor, after its editor, style or
  // colour changed.
  void sync_input_pills();
  void sync_input_rich();

  // Motion settings.
  El&& motion(float duration, float bounce) &&;
  El&& token_motion(float duration, float bounce) &&;
  El&& motion_intent(std::uint16_t bits) &&;
  El&& lead(float a, float b, float c, float d) &&;
  El&& offset(float x, float y) &&;
  El&& transition(const dovu_diradi::transition::Transition& transition) &&;
  // A new element with the id flies in from where the element that had it in the last commit
  // was shown, optionally on its own spring.
  El&& matched(std::string id) &&;
  El&& matched(std::string id, dovu_diradi::spring::Spring spring) &&;
  El&& child_exit(const dovu_diradi::transition::Transition& transition) &&;
  El&& enter_delay(float seconds) &&;
  El&& looping(const dovu_diradi::looping::LoopSpec& spec) &&;
  El&& sequence(const dovu_diradi::sequence::Sequence& sequence) &&;
  El&& scale_motion(dovu_diradi::spring::Spring spring) &&;
  El&& offset_motion(dovu_diradi::spring::Spring spring) &&;
  // Turns the element and its subtree about its centre, in radians; changes glide.
  El&& rotation(float radians) &&;
  El&& rotation_motion(dovu_diradi::spring::Spring spring) &&;
  // Blurs the element and its subtree by a radius in points; changes glide.
  El&& blur(float radius) &&;
  El&& blur_motion(dovu_diradi::spring::Spring spring) &&;
  El&& opacity_motion(dovu_diradi::spring::Spring spring) &&;
  El&& hover_motion_within(const dovu_diradi::curve::Anim& enter, const dovu_diradi::curve::Anim& leave) &&;
  // At most one binding per property: a second one replaces the first.
  El& bind_live(zevo_zovi::live::Bound bound) &;

  // Scrolling and anchoring.
  El& set_scroll(std::uint8_t mode) &;
  El&& scroll_margin(float margin) &&;
  // Content that changes above the first visible element leaves that element where it is.
  El&& scroll_anchoring() &&;
  El&& scroll_edge_fade(float width) &&;
  // Sticks to an edge of its scroll area, with the inset and fades its sticky settings give.
  El&& sticky(const sticky::Sticky& spec) &&;
  El&& set_wheel_scrolls(std::string_view key) &&;
  // Watchers are called in the order they were attached.
  El&& chain_scroll_offset(Fn<void(const layout_watch::ScrollPos&)> watcher) &&;
  El&& anchored(std::string_view key, std::uint8_t side, std::uint8_t align, float gap) &&;
  El&& anchored_fit(std::string_view key, std::uint8_t side, std::uint8_t align, float gap) &&;

  // Virtual lists: only the rows near the viewport mount; rows never laid out count as
  // `estimate` points. The list needs `growth` too and a scroll viewport above it.
  El&& virtualize(float estimate) &&;
  // Rows built on demand by index; such a list takes no children of its own.
  El&& virtual_rows(virtual_rows::RowSource source) &&;
  El&& growth(GrowthSpec spec) &&;
  // The most a growing row's feather takes from the layout it does not show yet (1 unless
  // set); negative values count as 0, a value that is not a number changes nothing.
  El&& virtual_scale(float scale) &&;

  // Builders that record handlers; defined in <veda/el/handlers.hpp>.
  template <class S, class F>
  El&& on_press(F f) &&;
  template <class S, class F>
  El& set_on_press_tx(F f) &;
  template <class S, class F>
  El&& on_double_press_tx(F f) &&;
  template <class S, class F>
  El&& on_secondary_press(F f) &&;
  template <class S, class F>
  El&& on_hover_change(F f) &&;
  template <class S, class F>
  El&& on_drag(F f) &&;
  template <class S, class F>
  El&& on_layout(F f) &&;
  template <class S, class F>
  El&& modal(F f, bool flag) &&;
  template <class S, class F>
  El&& on_step(F f) &&;
  // With the handler of Home (false) and End (true): to either end of the range.
  template <class S, class F, class G>
  El&& on_step(F f, G to_end) &&;
  template <class S, class F>
  El&& on_physical_input(F f) &&;
  // On a text input only; elsewhere they change nothing.
  template <class S, class F>
  El&& on_edit(F f) &&;
  template <class S, class F>
  El&& on_submit(F f) &&;
  El&& cursor(::veda::input::cursor::Cursor c) &&;
  template <class F>
  El&& on_hover_change_any(F f) &&;
  template <class F>
  El&& on_pointer_move_any(F f) &&;
  template <class F>
  El&& on_drag_any(F f) &&;
  // The text a copy of a selection within this element takes: `f` gets the selection and
  // returns the text, or none for the joined text.
  template <class F>
  El&& on_copy(F f) &&;

 private:
  // The move assignment of every member, for another element.
  void move_from(El& o) noexcept;
};

// The text element constructor: role 1 ("text"). An owned string is taken over.
El text(std::string content);
El text(std::string_view content);
El text(const char* content);
// An icon element of the given size: role 3 ("icon"), the parent's foreground colour.
El icon(const rivi_rodu::icon::IconSource& source, float size);

// The inline visual compared as memo reuse does: background and opacity as floats,
// radius by its bits so two per-corner radii (NaN) are equal.
bool visual_memo_equal(const visual::Visual& a, const visual::Visual& b);

}  // namespace veda::el
