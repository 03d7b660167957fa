#include <velloran_agent/apps.hpp>
#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/layout.hpp>

#include <platform/key_names.hpp>
#include <platform/reveal.hpp>

#include <rizo_zozod/pixels.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda_kit/controls/actions.hpp>
#include <veda_kit/controls/switch.hpp>

#include <cstdlib>
#include <system_error>
#include <unordered_map>

namespace velloran_agent::controls {
namespace {

namespace actions = veda_kit::controls::actions;
using zevo_zovi::tok::TextStyle;

constexpr std::uint8_t BUTTON_SIZE = 3;

// The length of the UTF-8 sequence that starts the text; a malformed one counts as one byte.
std::size_t first_scalar_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead < 0xF8)
    n = 4;
  else if (lead >= 0xE0)
    n = 3;
  else if (lead >= 0xC0)
    n = 2;
  if (n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  return n;
}

El text_in(std::string_view content, const TextStyle& style, Color colour, std::string_view key) {
  return veda::el::text(content).font(style).color(colour).key(key);
}

El push_button(const Kit& kit, std::string_view key, std::string_view label, std::uint8_t variant, bool enabled,
               float pad, Press press) {
  actions::Button b;
  b.label = std::string(label);
  b.size = BUTTON_SIZE;
  b.variant = variant;
  b.state = enabled ? veda_kit::ControlState::Rest : veda_kit::ControlState::Disabled;
  b.acts.press_tx<Ui>(std::move(press));
  El el = std::move(b).build(kit).key(key);
  layout::pad_x(el, pad);
  el.visual.radius = kit.radius_md;
  return el;
}

// The element's pixels for a catalog icon, made once per icon buffer.
const rizo_zozod::pixels::Pixels& pixels_of(const std::shared_ptr<const apps::Pixels>& icon) {
  struct Entry {
    std::weak_ptr<const apps::Pixels> source;
    rizo_zozod::pixels::Pixels pixels;
  };
  static std::unordered_map<const apps::Pixels*, Entry> made;
  auto it = made.find(icon.get());
  if (it != made.end() && it->second.source.lock() == icon) return it->second.pixels;
  if (made.size() > 256) std::erase_if(made, [](const auto& e) { return e.second.source.expired(); });
  Entry entry{icon, rizo_zozod::pixels::Pixels::make()};
  entry.pixels.set(icon->width, icon->height, icon->rgba);
  return made.insert_or_assign(icon.get(), std::move(entry)).first->second.pixels;
}

}  // namespace

TextStyle label_style(const Kit& kit) { return kit.body; }

TextStyle description_style(const Kit& kit) {
  TextStyle s = kit.small;
  s.size = 12;
  s.weight = 440;
  s.line_height = 16;
  s.letter_spacing = 0;
  return s;
}

El page(std::string_view key, std::vector<El> sections) {
  El el = El().key(key);
  layout::column(el);
  layout::gap(el, 24);
  for (El& s : sections) el.push_child(std::move(s));
  return el;
}

El section_header(const Kit& kit, std::string_view title, std::optional<El> trailing) {
  El header = El().key("header");
  layout::height(header, 16);
  header.style.set_margin_left(16);
  header.style.set_margin_right(16);
  layout::gap(header, 8);
  layout::center_items(header);
  TextStyle style = kit.body_medium;
  style.line_height = 16;
  El t = text_in(title, style, kit.palette.text_muted, "title").a11y_role("heading").level(2);
  layout::flex(t, 1, 1);
  header.push_child(std::move(t));
  if (trailing) header.push_child(std::move(*trailing));
  return header;
}

El section_with(const Kit& kit, std::string_view key, std::string_view title, El trailing, std::vector<El> rows,
                float hairline) {
  El el = El().key(key);
  layout::column(el);
  layout::gap(el, 8);
  el.push_child(section_header(kit, title, std::move(trailing)));
  el.push_child(card(kit, "card", std::move(rows), hairline));
  return el;
}

El section(const Kit& kit, std::string_view key, std::string_view title, std::vector<El> rows, float hairline) {
  El el = El().key(key);
  layout::column(el);
  layout::gap(el, 8);
  el.push_child(section_header(kit, title, std::nullopt));
  el.push_child(card(kit, "card", std::move(rows), hairline));
  return el;
}

El card(const Kit& kit, std::string_view key, std::vector<El> rows, float hairline) {
  El el = El().key(key);
  layout::column(el);
  el.visual.background = kit.palette.bg_base;
  el.visual.radius = kit.radius_lg;
  el = veda_kit::shadows(kit, std::move(el), kit.elevation.raised);
  const float r = kit.radius_lg;
  const std::size_t last = rows.empty() ? 0 : rows.size() - 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i >= 1) {
      El sep = El().key("sep" + std::to_string(i)).a11y_hidden();
      layout::height(sep, hairline);
      sep.style.set_margin_left(16);
      sep.style.set_margin_right(16);
      sep.visual.background = kit.palette.border_muted;
      el.push_child(std::move(sep));
    }
    const float top = i == 0 ? r : 0;
    const float bottom = i == last ? r : 0;
    el.push_child(std::move(rows[i]).corners(top, top, bottom, bottom));
  }
  return el;
}

El row_frame(std::string_view key, bool tall) {
  El el = El().key(key);
  el.style.set_min_height(flexgrid::Dim::length(tall ? 60 : 48));
  layout::pad_x(el, 16);
  layout::pad_y(el, 8);
  layout::center_items(el);
  return el;
}

El leading_row(const Kit& kit, std::string_view key, std::optional<El> lead, std::string_view label,
               std::optional<Description> description, El trailing) {
  El row = row_frame(key, description.has_value());
  layout::gap(row, 24);
  layout::justify(row, flexgrid::content_align::SPACE_BETWEEN);
  row = std::move(row).label(label);

  El copy = El().key("copy");
  layout::column(copy);
  layout::flex(copy, 1, 1);
  copy.style.set_min_width(flexgrid::Dim::length(0));
  layout::gap(copy, 2);
  copy.push_child(text_in(label, label_style(kit), kit.palette.text_base, "label").wrap());
  if (description)
    copy.push_child(text_in(description->first, description_style(kit), description->second, "description").wrap());

  if (lead) {
    El group = El().key("lead");
    layout::flex(group, 1, 1);
    group.style.set_min_width(flexgrid::Dim::length(0));
    layout::gap(group, 12);
    layout::center_items(group);
    group.push_child(std::move(*lead));
    group.push_child(std::move(copy));
    row.push_child(std::move(group));
  } else {
    row.push_child(std::move(copy));
  }
  row.push_child(std::move(trailing));
  return row;
}

El icon_row(const Kit& kit, std::string_view key, const rivi_rodu::icon::IconSpec& icon, std::string_view label,
            std::optional<Description> description, El trailing) {
  El lead = veda::el::icon(icon, 16).key("icon").color(kit.palette.icon_base);
  return leading_row(kit, key, std::move(lead), label, std::move(description), std::move(trailing));
}

namespace {
// The kit's switch rings its track for its own focus; inside a toggle row the row holds focus,
// and a track ring would light for it in place of the row's.
void drop_track_ring(El& sw) {
  for (El& child : sw.children) {
    if (child.key_text != "control" || !child.cold.present()) continue;
    auto& cold = child.cold.deref_mut();
    if (cold.focus) cold.focus.make_mut().ring.reset();
  }
}
}  // namespace

El toggle_row(const Kit& kit, std::string_view key, std::string_view label, std::optional<Description> description,
              bool on, Press press) {
  El sw = veda_kit::controls::switch_::Switch::make(on).build(kit).key("switch").focusable(false);
  drop_track_ring(sw);
  El row = leading_row(kit, key, std::nullopt, label, std::move(description), std::move(sw));
  row.set_on_press_tx<Ui>(std::move(press));
  return std::move(row).a11y_role("toggle").checked(on).focusable(true);
}

El caption(const Kit& kit, std::string_view content) {
  return text_in(content, kit.caption, kit.palette.text_muted, "caption");
}

El status_dot(Color colour) {
  El el = El().key("dot");
  layout::size(el, 8, 8);
  el.visual.radius = 4;
  el.visual.background = colour;
  return el;
}

El icon_or_initial(const Kit& kit, const std::shared_ptr<const apps::Pixels>& icon, std::string_view name,
                   float size) {
  if (icon && !icon->rgba.empty() && icon->width > 0 && icon->height > 0) {
    El el = El().pixels(pixels_of(icon));
    layout::size(el, size, size);
    return el;
  }
  El square = El();
  layout::size(square, size, size);
  layout::center_items(square);
  layout::justify(square, flexgrid::content_align::CENTER);
  square.visual.radius = size / 4;
  square.visual.background = kit.palette.bg_layer_03;
  square.push_child(
      text_in(name.substr(0, first_scalar_length(name)), kit.caption_medium, kit.palette.text_muted, "initial"));
  return square;
}

El button(const Kit& kit, std::string_view key, std::string_view label, bool neutral, Press press) {
  return push_button(kit, key, label, neutral ? actions::NEUTRAL : actions::CONTRAST, true, 12, std::move(press));
}

El button_enabled(const Kit& kit, std::string_view key, std::string_view label, bool neutral, bool enabled,
                  Press press) {
  return push_button(kit, key, label, neutral ? actions::NEUTRAL : actions::CONTRAST, enabled, 12, std::move(press));
}

El quiet_button(const Kit& kit, std::string_view key, std::string_view label, Press press) {
  return push_button(kit, key, label, actions::GHOST_MUTED, true, 8, std::move(press));
}

std::string home_relative(const std::filesystem::path& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path.string();
  const std::filesystem::path base = std::filesystem::path(home).lexically_normal();
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end() && !b->empty(); ++b, ++p) {
    if (p == path.end() || *p != *b) return path.string();
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return "~/" + rest.string();
}

std::string_view desktop_label(std::string_view macos, std::string_view linux_desktop) {
  return platform::key_names::style() == platform::key_names::Style::Words ? linux_desktop : macos;
}

std::string_view reveal_label() { return desktop_label("Show in Finder", "Show in Folder"); }

void reveal_in_finder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path target = path;
  const auto status = std::filesystem::status(path, error);
  if ((error || !std::filesystem::exists(status)) && path.has_parent_path()) target = path.parent_path();
  (void)platform::reveal::reveal(target);
}

}  // namespace velloran_agent::controls
