#pragma once
// The input record of an editable text element.
#include <rivi_rodu/layout/span.hpp>
#include <veda/el/selection_look.hpp>
#include <veda/el/records.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/color.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dudo_veru {
class TextEdit;
}
namespace dudo_veru::model {
struct RichStyle;
}
namespace dudo_veru::keys {
struct KeyEvent;
}
namespace veda::clipboard::content {
struct ClipboardContent;
}
namespace rizo_zozod::pixels {
struct Pixels;
}

namespace veda::el::input {

// The look of one pill chip, by its key.
struct PillLook {
  std::optional<zevo_zovi::Color> fill;
  std::uint64_t lead = 0;
};

struct InputSpec {
  InputSpec();
  InputSpec(const InputSpec&);
  InputSpec& operator=(const InputSpec&);
  ~InputSpec();

  zevo_zovi::Boxed<dudo_veru::TextEdit> edit;
  std::string placeholder;
  zevo_zovi::Color placeholder_color{1, 1, 1, 0.4f};
  zevo_zovi::Color caret_color{1, 1, 1, 1};
  zevo_zovi::Color selection_color{1, 1, 1, 0.2f};
  std::optional<SelectionSets> selection_sets;  // in place of the one colour
  bool placeholder_color_set = false;
  bool caret_color_set = false;
  std::vector<rivi_rodu::layout::span::Span> extra_spans;  // model coordinates
  zevo_zovi::Boxed<dudo_veru::model::RichStyle> rich_style;  // absent reads as the default
  Fn<std::optional<PillLook>(std::string_view)> pill_look;
  Fn<const rizo_zozod::pixels::Pixels*(std::string_view)> pill_image;
  bool single_line = false;
  bool active = false;
  bool secure = false;
  std::uint32_t selection_start = 0;
  std::uint32_t selection_end = 0;
  std::uint8_t direction = 2;  // 0 left to right, 1 right to left, 2 follow the element
  Fn<dudo_veru::TextEdit*(States)> on_edit;  // the editor inside the app state
  Fn<void(States, Tx&)> on_submit;
  Fn<void(States, Tx&)> on_changed;  // after an edit that changed the text
  // The field's own key hook and paste handler; true takes the key or the paste.
  Fn<bool(States, const dudo_veru::keys::KeyEvent&, Tx&)> on_key;
  Fn<bool(States, const clipboard::content::ClipboardContent&, Tx&)> on_paste;
  bool rich = false;
  bool takes_media = false;  // pasted images and files
  bool refresh = false;      // an edit asks for the lighter view refresh
  // Copied into the editor before every edit.
  std::optional<std::uint16_t> allowed_marks;
  std::optional<std::uint8_t> allowed_blocks;
  std::int64_t spare_value = -1;
  std::optional<std::uint64_t> spare_option;
};

}  // namespace veda::el::input
