#include <veda/playground/live.hpp>
#include <veda/playground/view.hpp>

#include "layout.hpp"

#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_input.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/popup_menu.hpp>
#include <platform/key_names.hpp>
#include <veda/el/popup_menu/presenter.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <veda/el/states.hpp>

#include <rivi_rodu/icon/swap.hpp>
#include <zevo_zovi/boxed.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veda::playground::view {
namespace {

using zevo_zovi::Color;

void push(el::Tx& tx, Request r) {
  tx.playground_requests.push_back(zevo_zovi::Boxed<Request>::make(std::move(r)));
}

}  // namespace

el::El icon_at(const Icon& icon, float size, Color color) {
  return el::icon(icon, rivi_rodu::icon::swapped_size(icon, size)).color(color);
}

el::El label_text(std::string text, float size, float weight, Color color) {
  zevo_zovi::tok::TextStyle style;
  style.size = size;
  style.weight = weight;
  el::El t = el::text(std::move(text)).font(style).color(color);
  t.set_elide(el::Elide::End);
  return t;
}

el::El icon_button(const zevo_zovi::tok::BaseTokens& tokens, std::string_view key, const Icon& icon,
                   std::string_view label, bool active, bool app_dark, const Request& request) {
  el::El b = el::El().key(key);
  lay::size(b, 24, 24);
  lay::center_both(b);
  b.visual.background = active ? (app_dark ? tokens.selected_strong() : tokens.selected()) : tokens.hover();
  b = std::move(b)
          .radius(6)
          .hover(tokens.press())
          .child(icon_at(icon, 16, active ? tokens.text() : tokens.text_muted()))
          .a11y_role("button")
          .label(label)
          .help(std::string(label));
  b.set_on_press_tx<Controls>([request](Controls&, el::Tx& tx) { push(tx, request); });
  return b;
}

std::string cap(char32_t key) {
  if (key == U' ') return "Space";
  if (key >= U'a' && key <= U'z') return std::string(1, static_cast<char>(key - U'a' + 'A'));
  return utf8(key);
}

std::string utf8(char32_t key) {
  std::string out;
  if (key < 0x80) {
    out.push_back(static_cast<char>(key));
  } else if (key < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (key >> 6)));
    out.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  } else if (key < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (key >> 12)));
    out.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (key >> 18)));
    out.push_back(static_cast<char>(0x80 | ((key >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  }
  return out;
}

el::El keycap(const zevo_zovi::tok::BaseTokens& tokens, std::string_view text) {
  el::El k = el::El().key("cap");
  lay::h(k, 20);
  k.style.set_min_width(flexgrid::Dim::length(22));
  // A long name beside it gives way, never the cap: a squeezed cap shows only its ellipsis.
  k.style.set_flex_shrink(0);
  lay::pad_x(k, 6);
  lay::center_both(k);
  k.visual.background = tokens.selected();
  zevo_zovi::tok::TextStyle style;
  style.size = 12;
  style.weight = 500;
  return std::move(k).radius(4).child(el::text(std::string(text)).font(style).color(tokens.text()));
}

std::string keycaps(const shortcuts::parse::Shortcut& shortcut) {
  return ::platform::key_names::chord(shortcut.menu_keycaps());
}

}  // namespace veda::playground::view

namespace veda::playground::live {
namespace {

using zevo_zovi::Color;
using namespace view;

constexpr std::string_view NBSP = "\u00a0";

void push_request(el::Tx& tx, Request r) {
  tx.playground_requests.push_back(zevo_zovi::Boxed<Request>::make(std::move(r)));
}

Color with_alpha(Color c, float a) { return Color{c.r, c.g, c.b, a}; }

Color mix(Color from, Color to, float t) {
  return Color{from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b),
               from.a + t * (to.a - from.a)};
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string number(float v) { return fmt::format("{}", v); }

el::El vrule(const zevo_zovi::tok::BaseTokens& tokens, float height) {
  el::El r;
  lay::size(r, 1, height);
  r.visual.background = tokens.divider();
  return r;
}

// A focusable row of the variants and triggers boxes.
el::El chip_row(std::string key, const Color& focus, const zevo_zovi::tok::BaseTokens& tokens) {
  el::El r = el::El().key(key);
  lay::full_w(r);
  lay::h(r, 28);
  lay::pad_x(r, 4);
  lay::gap(r, 8);
  lay::center_y(r);
  return std::move(r).radius(8).focusable(true).focus_highlight(with_alpha(focus, 0.2f)).press(tokens.press());
}

el::El chip_box(std::string_view key, const zevo_zovi::tok::BaseTokens& tokens) {
  el::El b = el::El().key(key);
  lay::full_w(b);
  lay::column(b);
  lay::pad_all(b, 4);
  lay::gap(b, 2);
  return std::move(b).radius(12).outline(tokens.border(), 1, 0);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> LiveCore::size_menu() const {
  std::vector<std::pair<std::string, std::string>> items{{"0", "Window"}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& [name, w, h] = sizes[i];
    items.emplace_back(std::to_string(i + 1), fmt::format("{}  {}×{}", name, number(w), number(h)));
  }
  return items;
}

el::El LiveCore::sidebar(const zevo_zovi::tok::BaseTokens& tokens, bool app_dark, const WindowChrome& chrome,
                         float title_inset, float width, float height) const {
  const Color faint = mix(tokens.text_muted(), tokens.background(), 0.45f);
  const Color selection = keyboard.region == region::LIST ? with_alpha(chrome.accent, 0.2f)
                          : app_dark                      ? tokens.selected_strong()
                                                          : tokens.selected();
  el::El col = el::El().key("playground-sidebar");
  lay::size(col, width, height);
  lay::column(col);
  const bool inset = title_inset > 0;
  if (inset) {
    el::El room;
    lay::h(room, 28);
    col = std::move(col).child(std::move(room));
  }

  // Header with the way back.
  {
    el::El back = el::El().key("playground-back");
    lay::h(back, 24);
    back.style.set_pad_left(4);
    back.style.set_pad_right(8);
    lay::gap(back, 2);
    lay::center_y(back);
    back = std::move(back)
               .radius(6)
               .hover(tokens.hover())
               .press(tokens.press())
               .child(icon_at(CHEVRON_LEFT, 16, tokens.text_muted()))
               .child(label_text("Back", 12, 500, tokens.text()))
               .a11y_role("button")
               .label("Back to the app");
    back.set_on_press_tx<Controls>([](Controls&, el::Tx& tx) { push_request(tx, Request{request::Close{}}); });
    el::El header;
    lay::size(header, width, 38);
    header.style.set_pad_left(8);
    lay::center_y(header);
    col = std::move(col).child(std::move(header).child(std::move(back)));
  }

  // Filter.
  {
    zevo_zovi::tok::TextStyle style;
    style.size = 12;
    style.weight = 500;
    el::El input = el::input::text_input(controls.filter, style).key("playground-filter");
    input = el::input::placeholder(std::move(input), "Filter", faint);
    input = el::input::caret(std::move(input), tokens.text(), with_alpha(tokens.text(), 0.2f));
    input = std::move(input).single_line().color(tokens.text()).label("Filter stories");
    lay::flex(input, 1, 1);
    input.style.set_min_width(flexgrid::Dim::length(0));
    input = std::move(input).on_edit<Controls>([](Controls& c) -> dudo_veru::TextEdit& { return c.filter; });
    el::El box;
    lay::full_w(box);
    lay::h(box, 24);
    lay::pad_x(box, 8);
    lay::center_y(box);
    box.visual.background = tokens.surface();
    box = std::move(box).radius(8).outline(tokens.border(), 1, 0).child(std::move(input));
    el::El row;
    lay::size(row, width, 32);
    lay::pad_x(row, 8);
    lay::center_y(row);
    col = std::move(col).child(std::move(row).child(std::move(box)));
  }

  // The story list.
  {
    const std::vector<Row> rs = rows();
    el::El list_rows = el::El().key("playground-rows");
    lay::full_w(list_rows);
    lay::column(list_rows);
    if (rs.empty()) {
      el::El t = label_text(shown.empty() ? "No stories" : "No matches", 13, 400, tokens.text_muted());
      lay::pad_x(t, 8);
      t.style.set_pad_top(4);
      list_rows = std::move(list_rows).child(std::move(t));
    }
    for (std::size_t at = 0; at < rs.size(); ++at) {
      const Row& row = rs[at];
      if (row.group) {
        const std::string& group = *row.group;
        const std::size_t slash = group.rfind('/');
        const std::string display = slash == std::string::npos ? group : group.substr(slash + 1);
        const bool is_fold = is_folded(group);
        const bool has_keys = focus_group == group;
        const std::string numbers =
            row.depth == 0 ? std::to_string(row.index) : fmt::format("{}-{}", row.index, row.depth);
        std::size_t count = 0;
        for (const std::size_t s : shown) {
          const std::string& g = stories[s].group;
          if ((g == group || (g.size() > group.size() && g.starts_with(group) && g[group.size()] == '/')) &&
              matches(s))
            ++count;
        }
        el::El header = el::El().key("playground-group-" + numbers);
        lay::full_w(header);
        lay::h(header, 24);
        header.style.set_pad_left(static_cast<float>(row.depth) * 12 + 8);
        header.style.set_pad_right(8);
        lay::center_y(header);
        if (has_keys) header.visual.background = selection;
        el::El count_text = label_text(std::to_string(count), 12, 500, faint).key("playground-count-" + numbers).ml(6);
        header = std::move(header)
                     .radius(8)
                     .hover(tokens.hover())
                     .child(icon_at(is_fold ? CHEVRON_RIGHT : CHEVRON_DOWN, 12, faint))
                     .child(label_text(display, 11.5f, 600,
                                       row.depth == 0 || has_keys ? tokens.text() : tokens.text_muted()))
                     .child(lay::spacer())
                     .child(std::move(count_text))
                     .a11y_role("button")
                     .label((is_fold ? "Show " : "Hide ") + display);
        header.set_on_press_tx<Controls>([group](Controls&, el::Tx& tx) {
          push_request(tx, Request{request::FocusGroup{group}});
          push_request(tx, Request{request::Fold{group, 2}});
        });
        el::El wrap;
        lay::full_w(wrap);
        lay::column(wrap);
        wrap.style.set_pad_top(at == 0 ? 2 : row.depth == 0 ? 10 : 4);
        wrap.style.set_pad_bottom(2);
        list_rows = std::move(list_rows).child(std::move(wrap).child(std::move(header)));
        continue;
      }
      const std::size_t i = row.index;
      const StoryMeta& meta = stories[i];
      el::El item = el::El().key("playground-item-" + std::to_string(i));
      lay::full_w(item);
      lay::h(item, 28);
      item.style.set_pad_left(static_cast<float>(row.depth) * 12 + 8);
      item.style.set_pad_right(8);
      lay::center_y(item);
      if (i == current && !focus_group) item.visual.background = selection;
      item = std::move(item).radius(8).hover(tokens.hover()).child(
          label_text(meta.leaf, 13, 400, i == current ? tokens.text() : tokens.text_muted()));
      if (meta.has_triggers)
        item = std::move(item).child(lay::spacer()).child(
            icon_at(MOTION, 12, faint).key("playground-motion-" + std::to_string(i)).ml(6));
      item = std::move(item).a11y_role("button").label(meta.leaf);
      item.set_on_press_tx<Controls>([i](Controls&, el::Tx& tx) { push_request(tx, Request{request::Select{i}}); });
      list_rows = std::move(list_rows).child(std::move(item));
    }
    el::El list = el::El().key("playground-list");
    lay::w(list, width);
    lay::h(list, std::max(height - 76 - 32 - (inset ? 28.0f : 0.0f), 0.0f));
    lay::pad_x(list, 8);
    list.style.set_pad_bottom(8);
    lay::column(list);
    list.set_scroll(0);
    col = std::move(col).child(std::move(list).child(std::move(list_rows)));
  }

  // Stage controls.
  {
    el::El row = el::El().key("playground-stage-controls");
    lay::size(row, width, 38);
    lay::pad_x(row, 8);
    lay::gap(row, 2);
    lay::center_y(row);
    if (!sizes.empty()) {
      const std::string label = size >= 1 && size - 1 < sizes.size() ? std::get<0>(sizes[size - 1]) : "Window";
      el::El button = el::El().key("playground-size");
      lay::h(button, 24);
      button.style.set_pad_left(8);
      button.style.set_pad_right(4);
      lay::gap(button, 2);
      lay::center_y(button);
      button = std::move(button)
                   .radius(6)
                   .hover(tokens.hover())
                   .press(tokens.press())
                   .child(label_text(label, 12, 500, tokens.text()))
                   .child(icon_at(CHEVRON_DOWN, 16, tokens.text_muted()))
                   .a11y_role("button")
                   .label("Stage size");
      button.set_on_press_tx<Controls>([items = size_menu(), current_size = size](Controls&, el::Tx& tx) {
        popup_menu::Request menu;
        menu.menu = popup_menu::picker(items, std::to_string(current_size));
        menu.anchor_key = "playground-size";
        menu.callback = el::Fn<void(States, const std::optional<std::string>&, el::Tx&)>::make(
            [](States, const std::optional<std::string>& id, el::Tx& tx2) {
              if (!id) return;
              std::string_view text = *id;
              if (text.starts_with('+')) text.remove_prefix(1);
              std::size_t n = 0;
              const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
              if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return;
              push_request(tx2, Request{request::Size{n}});
            });
        tx.popup_calls.push_back(zevo_zovi::Boxed<popup_menu::Call>::make(popup_menu::Call{std::move(menu)}));
      });
      row = std::move(row).child(std::move(button));
    }
    const bool stage_dark = dark == 2 ? app_dark : dark == 1;
    row = std::move(row)
              .child(lay::spacer())
              .child(icon_button(tokens, "playground-reduce-motion", MOTION, "Reduce Motion", reduce_motion, app_dark,
                                 Request{request::ReduceMotion{!reduce_motion}}))
              .child(icon_button(tokens, "playground-theme", stage_dark ? MOON : SUN,
                                 stage_dark ? "Dark appearance" : "Light appearance", false, app_dark,
                                 Request{request::Dark{static_cast<std::uint8_t>(stage_dark ? 0 : 1)}}));
    col = std::move(col).child(std::move(row));
  }
  return col;
}

std::optional<LiveCore::StageSize> LiveCore::stage_size(float free, float window_height) const {
  if (current >= stories.size()) return std::nullopt;
  const StoryMeta& meta = stories[current];
  if (meta.stage == stage::FILL) return StageSize{free, window_height, false, false};
  if (meta.extra.flags != 0) return StageSize{meta.extra.width, meta.extra.height, true, false};
  if (size >= 1 && size - 1 < sizes.size())
    return StageSize{std::get<1>(sizes[size - 1]), std::get<2>(sizes[size - 1]), false, true};
  return StageSize{free, window_height, false, false};
}

el::El LiveCore::open_view(std::optional<el::El> stage, std::optional<el::El> side, const WindowChrome& chrome,
                           bool app_dark, float window_width, float window_height) const {
  const zevo_zovi::tok::BaseTokens app_tokens = zevo_zovi::tok::theme(app_dark);
  const bool stage_dark = dark == 2 ? app_dark : dark == 1;
  const zevo_zovi::tok::BaseTokens stage_tokens = zevo_zovi::tok::theme(stage_dark);
  const auto [sidebar_width, side_width] = widths::clamp_pair(controls.sidebar_w, controls.side_w, window_width);
  const float free = std::max(window_width - sidebar_width - side_width - 2, 0.0f);
  const StoryMeta* meta = current < stories.size() ? &stories[current] : nullptr;

  // The stage element, keyed anew by every stage build.
  el::El held;
  const auto dims = stage_size(free, window_height);
  const float sw = dims ? dims->width : free, sh = dims ? dims->height : window_height;
  el::El st = el::El().key("playground-stage-" + std::to_string(generation));
  lay::size(st, sw, sh);
  if (!stage) {
    lay::center_both(st);
    st = std::move(st).child(
        label_text("Add scenes to AppSpec::scenes, or stories to the playground", 13, 400, stage_tokens.text_muted()));
  } else if (meta && meta->stage == stage::MARGIN) {
    el::El margin = el::El().key("playground-margin");
    lay::w(margin, std::max(sw - 48, 0.0f));
    lay::pad_all(margin, 24);
    st.set_scroll(0);
    st = std::move(st).child(std::move(margin).child(std::move(*stage)));
  } else {
    st = std::move(st).child(std::move(*stage));
  }
  if (dims && dims->fixed) {
    st = std::move(st).border(with_alpha(app_tokens.text_muted(), 0.35f), 1).border_dash(4, 3);
  } else if (dims && dims->chosen) {
    st = std::move(st).outline(stage_tokens.divider(), 1, 0);
  }
  if (open && meta && meta->keyed_side) st = std::move(st).focusable(true).no_focus_ring();

  el::El area = el::El().key("playground-stage-area");
  lay::size(area, free, window_height);
  lay::center_both(area);
  area = std::move(area).clip_rounded(0).child(std::move(st));
  if (keyboard.region == region::STAGE) {
    el::El ring = el::El().key("playground-stage-ring");
    lay::cover(ring);
    area = std::move(area).child(std::move(ring).border(chrome.focus, 2));
  }

  // The side column.
  el::El col = el::El().key("playground-side");
  lay::size(col, side_width, window_height);
  lay::column(col);
  col.style.set_pad_left(12);
  col.style.set_pad_right(12);
  col.style.set_pad_bottom(12);
  col.style.set_pad_top(chrome.side_inset > 0 ? chrome.side_top + 12 : 12);
  lay::gap(col, 12);
  std::size_t chips = 0;
  if (meta) {
    el::El title = el::El().key("playground-title");
    lay::column(title);
    lay::pad_x(title, 4);
    lay::gap(title, 2);
    title = std::move(title)
                .child(label_text(replace_all(meta->group, "/", " \u203a "), 11.5f, 600, app_tokens.text_muted()))
                .child(label_text(meta->leaf, 13, 600, app_tokens.text()));
    col = std::move(col).child(std::move(title));
  }
  if (side) {
    el::El slot = el::El().key("playground-slot-" + std::to_string(current));
    lay::full_w(slot);
    col = std::move(col).child(std::move(slot).child(std::move(*side)));
  }
  if (meta && !meta->variants.empty()) {
    el::El box = chip_box("playground-variants", app_tokens);
    chips = std::min<std::size_t>(meta->variants.size(), 9);
    for (std::size_t index = 0; index < chips; ++index) {
      const bool is_chosen = index < chosen.size() && chosen[current] == index;
      el::El chip = chip_row("playground-variant-" + std::to_string(index), chrome.accent, app_tokens);
      if (is_chosen) chip.visual.background = app_dark ? app_tokens.selected_strong() : app_tokens.selected();
      chip = std::move(chip)
                 .child(keycap(app_tokens, std::to_string(index + 1)))
                 .child(label_text(meta->variants[index], 13, 400, is_chosen ? app_tokens.text() : app_tokens.text_muted()))
                 .a11y_role("button")
                 .label(meta->variants[index]);
      chip.set_on_press_tx<Controls>([index](Controls&, el::Tx& tx) { push_request(tx, Request{request::Variant{index}}); });
      box = std::move(box).child(std::move(chip));
    }
    col = std::move(col).child(std::move(box));
  }
  if (!meta || !meta->keys.empty()) {
    el::El box = chip_box("playground-triggers", app_tokens);
    const KeyHints none{{U'r', "Replay"}};
    for (const auto& [key, name] : meta ? meta->keys : none) {
      el::El row = chip_row("playground-trigger-" + view::utf8(key), chrome.accent, app_tokens);
      row = std::move(row)
                .child(keycap(app_tokens, view::cap(key)))
                .child(label_text(name, 13, 400, app_tokens.text()))
                .a11y_role("button")
                .label(name);
      const char32_t k = key;
      row.set_on_press_tx<Controls>([k](Controls&, el::Tx& tx) {
        push_request(tx, k == U'r' ? Request{request::Replay{}} : Request{request::Trigger{k}});
      });
      box = std::move(box).child(std::move(row));
    }
    col = std::move(col).child(std::move(box));
  }
  col = std::move(col).child(lay::spacer());
  {
    std::vector<std::string> hints;
    const auto two = [](std::string_view a, std::string_view b) { return std::string(a) + std::string(NBSP) + std::string(b); };
    switch (keyboard.region) {
      case region::STAGE:
        hints = {"Keys go to the story", two("Esc", "stories")};
        break;
      case region::SIDE:
        hints.push_back(two("↑↓", "controls"));
        if (chips == 1) hints.push_back("1" + std::string(NBSP) + "variant");
        if (chips > 1) hints.push_back(fmt::format("1–{}{}variants", chips, NBSP));
        hints.push_back(two("Esc", "stories"));
        break;
      default:
        hints = {two("↑↓", "stories"), two("←→", "groups"), two("/", "filter")};
        if (chips > 0 || side.has_value() || !meta || !meta->keys.empty()) hints.push_back(two("Tab", "controls"));
        hints.push_back(two("Esc", "back"));
        break;
    }
    std::string line;
    for (const auto& h : hints) {
      if (!line.empty()) line += std::string(NBSP) + "· ";
      line += h;
    }
    zevo_zovi::tok::TextStyle style;
    style.size = 11.5f;
    style.weight = 600;
    el::El hint = el::text(line).font(style).color(app_tokens.text_muted()).wrap().key("playground-hint");
    lay::pad_x(hint, 4);
    col = std::move(col).child(std::move(hint));
  }

  el::El root = el::El().key("playground");
  lay::size(root, window_width, window_height);
  return std::move(root)
      .child(sidebar(app_tokens, app_dark, chrome, chrome.title_inset, sidebar_width, window_height))
      .child(vrule(app_tokens, window_height))
      .child(std::move(area))
      .child(vrule(app_tokens, window_height))
      .child(std::move(col))
      .child(sidebar_edge(sidebar_width, window_width, window_height))
      .child(side_edge(side_width, window_width, window_height));
}

el::El LiveCore::closed_view(el::El app, bool app_dark, float window_width, float window_height) const {
  const zevo_zovi::tok::BaseTokens tokens = zevo_zovi::tok::theme(app_dark);
  el::El holder;
  lay::size(holder, window_width, std::max(window_height - 26, 0.0f));
  holder = std::move(holder).child(std::move(app));

  el::El button = el::El().key("playground-open");
  lay::h(button, 20);
  button.style.set_margin_left(4);
  lay::pad_x(button, 6);
  lay::gap(button, 6);
  lay::center_y(button);
  button = std::move(button)
               .radius(5)
               .hover(tokens.hover())
               .press(tokens.press())
               .child(icon_at(GRID, 12, tokens.text_muted()))
               .child(label_text("Playground", 12, 500, tokens.text_muted()))
               .a11y_role("button")
               .label("Open the playground");
  button.set_on_press_tx<Controls>([](Controls&, el::Tx& tx) { push_request(tx, Request{request::Open{}}); });

  std::vector<std::string> parts;
  if (shown.size() == 1) parts.emplace_back("1 story");
  if (shown.size() > 1) parts.push_back(fmt::format("{} stories", shown.size()));
  if (shortcut_key != 255) parts.push_back(view::keycaps(shortcuts::parse::Shortcut{shortcut_key, shortcut_mods}));
  std::string caption;
  for (const auto& p : parts) caption += (caption.empty() ? "" : " · ") + p;
  el::El caption_text = label_text(caption, 12, 500, tokens.text_muted()).key("playground-caption");
  caption_text.style.set_pad_right(10);

  el::El row;
  lay::full_w(row);
  lay::h(row, 25);
  lay::center_y(row);
  row = std::move(row).child(std::move(button)).child(lay::spacer()).child(std::move(caption_text));
  el::El rule;
  lay::full_w(rule);
  lay::h(rule, 1);
  rule.visual.background = tokens.divider();
  el::El bar;
  lay::full_w(bar);
  lay::h(bar, 26);
  lay::column(bar);
  bar = std::move(bar).child(std::move(rule)).child(std::move(row));

  el::El root = el::El().key("playground-closed");
  lay::size(root, window_width, window_height);
  lay::column(root);
  return std::move(root).child(std::move(holder)).child(std::move(bar));
}

}  // namespace veda::playground::live
