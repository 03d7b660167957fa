#pragma once
// The element's accessibility record, inline in its rare part.
#include <veda/el/text.hpp>
#include <zevo_zovi/boxed.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veda::el::a11y {

// The role words in index order; an element's `role` is an index into this table.
inline constexpr std::array<std::string_view, 82> ROLES = {
    "group", "text", "button", "icon", "image", "textbox", "slider", "option", "list", "listbox", "dialog",
    "listitem", "heading", "tab", "region", "alert", "mark", "switch", "link", "menuitem", "radio", "menu",
    "status", "tree", "main", "row", "treeitem", "checkbox", "toolbar", "radiogroup", "progressbar", "note",
    "combobox", "gridcell", "code", "columnheader", "separator", "tablist", "segment", "window", "navigation",
    "grid", "none", "img", "tooltip", "canvas", "document", "figure", "table", "search", "searchbox",
    "complementary", "blockquote", "menuitemcheckbox", "menuitemradio", "scrollbar", "spinbutton", "tabpanel",
    "article", "terminal", "banner", "form", "contentinfo", "alertdialog", "log", "toggle", "swatch",
    "sidebar-toggle", "segmented", "section-header", "label", "paragraph", "sidebar-list", "treegrid",
    "rowgroup", "cell", "rowheader", "menubar", "timer", "meter", "sidebar-grip", "presentation",
};
// 255 marks a role outside the table.
inline constexpr std::uint8_t ROLE_OUTSIDE = 255;

// The word's index in the table, by exact comparison; ROLE_OUTSIDE when absent.
std::uint8_t role_index(std::string_view word);

// A value range: three values and an optional step.
struct Range {
  double min = 0;
  double max = 0;
  double value = 0;
  std::optional<double> step;
  bool operator==(const Range&) const = default;
};

// The accessibility fields few elements use, boxed.
struct A11yMore {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> position_in_set;  // position, set size
  std::optional<std::string> shortcut_hint;
  std::optional<std::string> active_descendant;  // a key
  std::optional<CowText> description;
  bool invalid = false;
  // Kept at their defaults by the builders; the runtime may set them.
  std::optional<Range> range;                // the numeric range
  std::optional<std::string> value_text;     // replaces the value read out
  std::optional<std::string> labelled_by;    // a key or name
  std::optional<CowText> described_by;       // a key or name
  std::optional<CowText> cow_b;
  std::uint8_t read_only = 0;
  std::uint8_t busy = 0;
  std::uint8_t sort_order = 0;  // 0 none, 1 ascending, 2 descending
  bool operator==(const A11yMore&) const = default;
};

struct A11y {
  A11y();
  A11y(const A11y&);
  A11y& operator=(const A11y&);
  ~A11y();

  std::optional<std::uint32_t> level;
  zevo_zovi::Boxed<A11yMore> more;
  bool secure = false;  // the field's text is protected
  bool disabled = false;
  bool hidden = false;
  std::optional<bool> expanded;
  std::uint8_t checked = 255;  // 0 unchecked, 1 checked, 2 mixed, 255 none
  // Kept at their defaults by the builders; the runtime may set them.
  bool spare_flag = false;
  std::optional<std::uint8_t> live;  // 0 off, 1 polite, 2 assertive

  // The boxed record, created with every field unset first.
  A11yMore& more_mut();
  bool operator==(const A11y&) const;
};

}  // namespace veda::el::a11y
