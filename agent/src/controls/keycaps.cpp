#include <velloran_agent/controls/keycaps.hpp>

#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>
#include <flexgrid/style.hpp>
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/theme.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace velloran_agent::controls::keycaps {

namespace {

using zevo_zovi::Color;
using Transition = dovu_diradi::transition::Transition;
using Spring = dovu_diradi::spring::Spring;
using veda::el::visuals::Shadow;

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void center_both(El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) {
    s.align_items = {flexgrid::item_align::CENTER, 0};
    s.justify_content = {flexgrid::content_align::CENTER, 0};
  });
}

void center_cross(El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
}

// Appears from below and leaves upward, each by its own height.
Transition rolling(float enter, float exit) {
  Transition t{Spring::make(enter, 0), Spring::make(exit, 0), {}, {}, 0};
  t.enter.opacity = 0;
  t.enter.shift = {0, 0, 0, 1};
  t.exit.opacity = 0;
  t.exit.shift = {0, 0, 0, -1};
  return t;
}

Transition fade_scale(float enter, float exit) {
  Transition t{Spring::make(enter, 0), Spring::make(exit, 0), {}, {}, 0};
  t.enter.opacity = 0;
  t.enter.scale = 0.96f;
  t.exit.opacity = 0;
  t.exit.scale = 0.96f;
  return t;
}

zevo_zovi::tok::TextStyle legend_style() {
  zevo_zovi::tok::TextStyle s;
  s.size = 11;
  s.weight = 400;
  s.line_height = 14;
  return s;
}

// The cap's colours, which follow from the kit alone, for a resting (0) and a held (1) cap.
struct Look {
  Color legend, face_tone, top, bottom, edge;
  std::array<Color, 2> face_from, face_to, lift, sink;
};

Look look_of(const Kit& kit) {
  const auto& p = kit.palette;
  const bool dark = kit.dark;
  const Color tone_l = dark ? p.text_faint : p.text_muted;
  const float e = dark ? 0.8f : 0.2f;
  const float c = dark ? 0.5f : 0.12f;
  Look l;
  l.legend = mix(p.text_base, tone_l, 0.15f);
  l.face_tone = dark ? mix(p.bg_base, p.bg_layer_01, 0.6f) : mix(p.bg_layer_02, p.warning.bg, 0.35f);
  l.top = dark ? mix(p.bg_layer_03, p.bg_layer_04, 0.35f) : kit.light(1);
  l.bottom = dark ? p.bg_deep : mix(mix(p.bg_layer_04, p.text_faint, 0.28f), p.warning.fg, 0.05f);
  l.edge = kit.dark_a(e);
  for (int held = 0; held < 2; ++held) {
    const float h = static_cast<float>(held);
    l.face_from[held] = kit.light(0.03f - 0.03f * h);
    l.face_to[held] = kit.dark_a(0.02f + 0.06f * h);
    l.lift[held] = kit.dark_a((1 - h) * c);
    l.sink[held] = kit.dark_a(h * c);
  }
  return l;
}

// Everything look_of reads. The blend conversions behind the kit's light and dark colours
// are dear next to the rest of a cap, and a pane draws a hundred caps of one kit.
struct LookKey {
  bool dark = false;
  bool srgb = false;
  std::optional<Color> blend_over;
  std::array<Color, 13> palette{};
  bool operator==(const LookKey&) const = default;

  explicit LookKey(const Kit& kit)
      : dark(kit.dark), srgb(zevo_zovi::theme::blends_srgb()), blend_over(kit.blend_over) {
    const auto& p = kit.palette;
    palette = {p.text_faint, p.text_muted, p.text_base,  p.bg_base,    p.bg_layer_01, p.bg_layer_02, p.bg_layer_03,
               p.bg_layer_04, p.bg_deep,   p.warning.fg, p.warning.bg, p.light_base,  p.dark_base};
  }
};

Look cached_look(const Kit& kit) {
  struct Entry {
    LookKey key;
    Look look;
  };
  // The settings window's kit and the HUD's, in either appearance.
  thread_local std::vector<Entry> entries;
  const LookKey key(kit);
  for (const Entry& entry : entries)
    if (entry.key == key) return entry.look;
  if (entries.size() >= 4) entries.erase(entries.begin());
  entries.push_back({key, look_of(kit)});
  return entries.back().look;
}

}  // namespace

El cap(const Kit& kit, std::string_view key, std::string_view legend, bool held, bool rolling_legend) {
  const Look look = cached_look(kit);
  const std::size_t h = held ? 1 : 0;

  El label = veda::el::text(std::string(legend)).font(legend_style()).color(look.legend);
  if (rolling_legend) {
    label = std::move(label).key(fmt::format("legend-{}", legend)).transition(rolling(0.18f, 0.1f));
  } else {
    label = std::move(label).key("label");
  }

  El face;
  face.style.set_height(flexgrid::Dim::length(21));
  face.style.set_min_width(flexgrid::Dim::length(20));
  face.style.set_pad_left(6);
  face.style.set_pad_right(6);
  center_both(face);
  face.visual.background = look.face_tone;
  face = std::move(face).key("face").radius(4).gradient(look.face_from[h], look.face_to[h]);
  if (rolling_legend) face = std::move(face).clip_rounded(4);
  face.push_child(std::move(label));

  El body;
  body.style.set_pad_left(0.5f);
  body.style.set_pad_right(0.5f);
  body.style.set_pad_top(0.5f);
  body.style.set_pad_bottom(held ? 0.5f : 1.5f);
  body.visual.background = look.bottom;
  body = std::move(body)
             .key("cap")
             .radius(4.5f)
             .gradient(look.top, look.bottom)
             .shadow(0.5f, 0.5f, look.edge)
             .box_shadow(Shadow{0, 1.5f, 3, 0, look.lift[h], false})
             .box_shadow(Shadow{0, 0.5f, 2, 0, look.sink[h], false});
  body.push_child(std::move(face));

  El outer;
  outer.style.set_height(flexgrid::Dim::length(22));
  if (held) outer.style.set_pad_top(1);
  outer = std::move(outer).key(key).motion(held ? 0.08f : 0.18f, 0);
  outer.push_child(std::move(body));
  return outer;
}

El well(const Kit& kit, std::string_view key, float hairline) {
  const auto& p = kit.palette;
  const bool dark = kit.dark;
  El w;
  w.style.set_padding_all(flexgrid::Dim::length(3));
  w.style.set_gap(3, 3);
  center_cross(w);
  const Color top = dark ? p.bg_deep : mix(p.bg_layer_04, p.bg_layer_03, 0.35f);
  const Color bottom = dark ? mix(p.bg_base, p.bg_layer_01, 0.7f) : mix(p.bg_layer_03, p.bg_layer_02, 0.6f);
  return std::move(w)
      .key(key)
      .radius(7.5f)
      .clip_rounded(7.5f)
      .gradient(top, bottom)
      .border(dark ? kit.light(0.07f) : kit.dark_a(0.07f), std::max(hairline, 0.5f))
      .box_shadow(Shadow{0, 1, 2.5f, 0, kit.dark_a(dark ? 0.6f : 0.14f), true});
}

El tray(const Kit& kit, std::string_view key, const std::vector<std::string>& labels, float hairline) {
  El w = well(kit, key, hairline);
  for (std::size_t i = 0; i < labels.size(); ++i)
    w.push_child(cap(kit, fmt::format("keycap{}", i), labels[i], false, false).transition(rolling(0.3f, 0.24f)));
  return w;
}

El tray_held(const Kit& kit, std::string_view key, const std::vector<Held>& caps, float hairline) {
  El w = well(kit, key, hairline).motion(0.18f, 0);
  for (const Held& h : caps)
    w.push_child(cap(kit, fmt::format("keycap-{}", h.id), h.label, h.held, true).transition(fade_scale(0.18f, 0.08f)));
  return w;
}

El chords(const Kit& kit, const std::vector<velloran::shortcuts::Chord>& list, float hairline) {
  El row;
  row.style.set_gap(6, 6);
  center_cross(row);
  row = std::move(row).key("keys");
  if (list.empty()) {
    El off;
    off.style.set_height(flexgrid::Dim::length(28));
    off.style.set_pad_left(8);
    off.style.set_pad_right(8);
    center_both(off);
    off = std::move(off).key("off");
    off.push_child(veda::el::text("Not set").key("label").font(kit.body).color(kit.palette.text_faint));
    row.push_child(std::move(off));
    return row;
  }
  row.push_child(tray(kit, "tray0", list[0].keycaps(), hairline));
  if (list.size() >= 2) {
    row.push_child(veda::el::text("or").key("or").font(kit.caption).color(kit.palette.text_faint));
    row.push_child(tray(kit, "tray1", list[1].keycaps(), hairline));
  }
  return row;
}

}  // namespace velloran_agent::controls::keycaps
