#include <velloran_agent/controls/keycaps.hpp>

#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>
#include <flexgrid/style.hpp>
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_layout/style.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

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

}  // namespace

El cap(const Kit& kit, std::string_view key, std::string_view legend, bool held, bool rolling_legend) {
  const auto& p = kit.palette;
  const float h = held ? 1.0f : 0.0f;
  const bool dark = kit.dark;
  const Color tone_l = dark ? p.text_faint : p.text_muted;
  const float e = dark ? 0.8f : 0.2f;
  const float c = dark ? 0.5f : 0.12f;
  const Color top = dark ? mix(p.bg_layer_03, p.bg_layer_04, 0.35f) : kit.light(1);
  const Color bottom =
      dark ? p.bg_deep : mix(mix(p.bg_layer_04, p.text_faint, 0.28f), p.warning.fg, 0.05f);
  const Color face_tone = dark ? mix(p.bg_base, p.bg_layer_01, 0.6f) : mix(p.bg_layer_02, p.warning.bg, 0.35f);

  El label = veda::el::text(std::string(legend)).font(legend_style()).color(mix(p.text_base, tone_l, 0.15f));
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
  face.visual.background = face_tone;
  face = std::move(face).key("face").radius(4).gradient(kit.light(0.03f - 0.03f * h), kit.dark_a(0.02f + 0.06f * h));
  if (rolling_legend) face = std::move(face).clip_rounded(4);
  face.push_child(std::move(label));

  El body;
  body.style.set_pad_left(0.5f);
  body.style.set_pad_right(0.5f);
  body.style.set_pad_top(0.5f);
  body.style.set_pad_bottom(held ? 0.5f : 1.5f);
  body.visual.background = bottom;
  body = std::move(body)
             .key("cap")
             .radius(4.5f)
             .gradient(top, bottom)
             .shadow(0.5f, 0.5f, kit.dark_a(e))
             .box_shadow(Shadow{0, 1.5f, 3, 0, kit.dark_a((1 - h) * c), false})
             .box_shadow(Shadow{0, 0.5f, 2, 0, kit.dark_a(h * c), false});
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
