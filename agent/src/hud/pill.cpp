#include <velloran_agent/hud/pill.hpp>

#include <velloran_agent/apps.hpp>
#include <velloran_agent/hud/grow.hpp>

#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/measure.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <zevo_zovi/tok.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <veda_kit/layout.hpp>

namespace velloran_agent::hud::pill {

namespace layout = veda_kit::layout;
namespace {

using veda::el::El;
using velloran::app::UiHudWorkspace;
using zevo_zovi::Color;

constexpr float ROW_PAD = 15;
constexpr float ENTRY_GAP = 18;

dovu_diradi::spring::Spring spring(float d) { return dovu_diradi::spring::Spring{d, 0}; }

El motion_state(El e, const SlotState& s) {
  e.visual.opacity = s.opacity;
  e.spare_factor = s.scale;
  return std::move(e)
      .offset(0, s.offset_y)
      .opacity_motion(spring(s.duration))
      .scale_motion(spring(s.duration))
      .offset_motion(spring(s.duration));
}

El capsule_look(El e, const veda_kit::Kit& kit, float pixel) {
  e.visual.background = srgb(0x161618, 1);
  e.visual.radius = 22;
  e = std::move(e).border(srgb(0x303036, 1), pixel);
  return veda_kit::shadows(kit, std::move(e), kit.shadow_layers(kit.elevation.overlay).first);
}

zevo_zovi::tok::TextStyle number_font() {
  zevo_zovi::tok::TextStyle s;
  s.size = 13;
  s.weight = 600;
  s.line_height = 16;
  s.letter_spacing = 0;
  s.features = "'tnum' 1";
  return s;
}

float label_advance(const std::string& label) {
  rivi_rodu::layout::span::LayoutStyle s;
  s.size = 13;
  s.weight = 600;
  s.line_height = 16;
  s.letter_spacing = 0;
  s.features = "'tnum' 1";
  return rivi_rodu::measure::advance(label, s);
}

// The first character (UTF-8) of a text.
std::string first_char(const std::string& s) {
  if (s.empty()) return {};
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return s.substr(0, std::min(n, s.size()));
}

El group(const UiHudWorkspace& w, float x, float c, float b, bool current, const std::vector<std::string>& list,
         const Icons& icons, bool interactive) {
  const std::string label = w.workspace.text();
  El e = El().key(fmt::format("ws{}", label)).absolute(x, 0);
  layout::size(e, c, 42);
  layout::center_items(e);
  e.visual.opacity = current ? 1.0f : 0.42f;
  e = std::move(e).opacity_motion(spring(0.095f)).motion(0.095f, 0).transition(scale_fade());
  if (interactive) {
    const WorkspaceId ws = w.workspace;
    e = std::move(e)
            .a11y_role("button")
            .label(fmt::format("Switch to workspace {}", label))
            .cursor(veda::input::cursor::Cursor{veda::input::cursor::Named::Pointer})
            .on_hover_change<HudOverlay>([ws](HudOverlay& o, bool in, veda::el::Tx&) {
              if (in) {
                o.hovered_workspace = ws;
              } else if (o.hovered_workspace == ws) {
                o.hovered_workspace.reset();
              }
            });
    e.set_on_press_tx<HudOverlay>([ws](HudOverlay& o, veda::el::Tx& tx) { o.switch_workspace(ws, tx); });
  }
  El hover = El().key("hover").absolute(-9, 6);
  layout::size(hover, c + 18, 30);
  hover.visual.radius = 15;
  hover.visual.background = srgb(0xffffff, 0.08f);
  hover = std::move(hover).group_opacity(0, current ? 0.0f : 1.0f);
  e.push_child(std::move(hover));
  El num = El().key("number");
  layout::size(num, b, 16);
  layout::center_both(num);
  num.push_child(veda::el::text(label).font(number_font()).color(srgb(0xf4f4f6, 1)));
  e.push_child(std::move(num));
  if (!list.empty()) {
    El row = El().key("apps");
    row.style.set_pad_left(6);
    layout::gap(row, 4);
    layout::center_items(row);
    for (const auto& id : list) row.push_child(app_icon(icons, w.workspace, id, interactive, 16));
    e.push_child(std::move(row));
  }
  return e;
}

}  // namespace

Color srgb(std::uint32_t rgb, float alpha) {
  const auto ch = [&](int shift) { return zevo_zovi::color::srgb_decode(static_cast<float>((rgb >> shift) & 0xff) / 255.0f); };
  return Color{ch(16), ch(8), ch(0), alpha};
}

dovu_diradi::transition::Transition scale_fade() {
  dovu_diradi::transition::Transition t;
  t.enter_spring = spring(0.3f);
  t.exit_spring = spring(0.24f);
  t.enter.opacity = t.exit.opacity = 0;
  t.enter.scale = t.exit.scale = 0.9f;
  return t;
}

dovu_diradi::transition::Transition fade() {
  dovu_diradi::transition::Transition t;
  t.enter_spring = spring(0.3f);
  t.exit_spring = spring(0.24f);
  t.enter.opacity = t.exit.opacity = 0;
  return t;
}

std::vector<UiHudWorkspace> HudView::entries() const {
  std::vector<UiHudWorkspace> out = display.workspaces;
  const auto rank = [&](WorkspaceId id) {
    const auto it = std::find(display.order.begin(), display.order.end(), id);
    return std::pair{static_cast<std::size_t>(it - display.order.begin()), id};
  };
  const auto add = [&](WorkspaceId id) {
    if (std::any_of(out.begin(), out.end(), [&](const UiHudWorkspace& w) { return w.workspace == id; })) return;
    const auto key = rank(id);
    const auto at = std::partition_point(out.begin(), out.end(),
                                         [&](const UiHudWorkspace& w) { return rank(w.workspace) < key; });
    UiHudWorkspace empty;
    empty.workspace = id;
    out.insert(at, std::move(empty));
  };
  for (const auto id : visited) add(id);
  if (focus) add(*focus);
  return out;
}

HudView view_of(const HudFlow& f, bool reduce_motion) {
  HudView v;
  const auto* d = std::get_if<velloran::app::UiHudDisplay>(&f.content);
  if (d) v.display = *d;
  v.visited = f.visited;
  if (f.entering && f.from) {
    v.focus = f.from;
  } else if (d) {
    v.focus = d->active;
  }
  v.shown = f.phase == HudPhase::Shown;
  v.entering = f.entering;
  v.reduce_motion = reduce_motion;
  return v;
}

SlotState slot_state(bool shown, bool reduce_motion, std::uint8_t position) {
  SlotState s;
  s.opacity = shown ? 1.0f : 0.0f;
  s.scale = shown || reduce_motion ? 1.0f : 0.96f;
  s.offset_y = shown || reduce_motion ? 0.0f : position == 1 ? -6.0f : 6.0f;
  s.duration = shown ? 0.1f : 0.105f;
  return s;
}

Viewport viewport(const Track& t, float max_width) {
  Viewport v;
  v.visible = std::min(t.width, max_width - 64 - 2);
  v.overflow = t.width - v.visible;
  if (t.marker) {
    const auto& m = *t.marker;
    v.scroll = std::clamp(m[0] + m[2] / 2 - v.visible / 2, 0.0f, std::max(v.overflow, 0.0f));
  }
  v.fade_left = v.scroll > 0.5f ? 24.0f : 6.0f;
  v.fade_right = v.scroll < v.overflow - 0.5f ? 24.0f : 6.0f;
  return v;
}

Track icons_track(const std::vector<UiHudWorkspace>& entries, std::optional<WorkspaceId> focus, const Icons& icons,
                  bool interactive) {
  Track t;
  float x = ROW_PAD;
  for (const auto& w : entries) {
    const float advance = label_advance(w.workspace.text());
    const auto list = icons::apps(w);
    const auto n = static_cast<float>(list.size());
    const float b = std::max(std::ceil(advance), list.empty() ? 12.0f : 10.0f);
    const float c = list.empty() ? b : b + 6 + 16 * n + 4 * (n - 1);
    const bool current = focus && *focus == w.workspace;
    t.items.push_back(group(w, x, c, b, current, list, icons, interactive));
    if (current) t.marker = std::array<float, 4>{x - 9, 6, c + 18, 30};
    x += c + ENTRY_GAP;
  }
  t.width = entries.empty() ? 2 * ROW_PAD : x - ENTRY_GAP + ROW_PAD;
  t.marker_radius = 15;
  return t;
}

El app_icon(const Icons& icons, WorkspaceId workspace, const std::string& bundle_id, bool interactive, float z) {
  El e = El().key(fmt::format("app-{}", bundle_id));
  layout::size(e, z, z);
  e = std::move(e).transition(scale_fade());
  if (const auto it = icons.find(bundle_id); it != icons.end()) {
    e = std::move(e).pixels(it->second);
  } else {
    e.visual.radius = z / 4;
    e.visual.background = srgb(0xffffff, 0.16f);
    layout::center_both(e);
    zevo_zovi::tok::TextStyle s;
    s.size = std::max(0.6f * z, 6.0f);
    s.weight = 600;
    e.push_child(veda::el::text(first_char(apps::name_of(bundle_id))).font(s).color(srgb(0xffffff, 0.7f)));
  }
  if (interactive) {
    e = std::move(e)
            .on_hover_change<HudOverlay>([workspace, bundle_id](HudOverlay& o, bool in, veda::el::Tx&) {
              o.set_hovered_app(workspace, bundle_id, in);
            })
            .on_secondary_press<HudOverlay>(
                [workspace, bundle_id](HudOverlay& o, veda::el::handlers::PointerEvent p, veda::el::Tx& tx) {
                  o.open_app_menu(workspace, bundle_id, tx, p.x(), p.y());
                });
  }
  return e;
}

El render_slot(const HudView& view, std::uint8_t position, std::uint8_t style, const Icons& icons,
               const veda_kit::Kit& kit, bool interactive, float max_width, float pixel) {
  const SlotState state = slot_state(view.shown, view.reduce_motion, position);
  const auto entries = view.entries();
  Track track = style == 0 ? grow::track_with_mode(entries, view.focus, view.display.portrait, icons, interactive, pixel)
                           : icons_track(entries, view.focus, icons, interactive);
  const Viewport vp = viewport(track, max_width);
  const bool keyed = view.reduce_motion && view.focus;
  const std::string suffix = keyed ? "-" + view.focus->text() : "";

  El row = El().key("hud-row" + suffix).absolute(-vp.scroll, 0);
  layout::size(row, track.width, 42);
  row = std::move(row).motion(0.12f, 0).transition(fade());
  if (track.marker) {
    const auto& m = *track.marker;
    El marker = El().key("hud-marker" + suffix).absolute(m[0], m[1]);
    layout::size(marker, m[2], m[3]);
    marker.visual.background = srgb(0xffffff, 0.10f);
    marker.visual.radius = track.marker_radius;
    marker = std::move(marker)
                 .border(srgb(0xffffff, 0.16f), pixel)
                 .motion(0.115f, 0)
                 .lead(0.16f, 0, 0.2f, 0)
                 .transition(fade());
    row.push_child(std::move(marker));
  }
  for (auto& item : track.items) row.push_child(std::move(item));

  El view_el = El().key("hud-view");
  layout::size(view_el, vp.visible, 42);
  // The row may be far wider than the capsule: the viewport clips it (the fades soften its
  // edges only where the framework paints them).
  view_el = std::move(view_el).clip_rounded(0).clip_fade(vp.fade_left, 0, vp.fade_right, 0).motion(0.12f, 0);
  view_el.push_child(std::move(row));

  El capsule = El().key("hud-pill");
  layout::size(capsule, vp.visible + 2, 44);
  layout::center_both(capsule);
  capsule = capsule_look(std::move(capsule), kit, pixel).motion(0.12f, 0);
  if (interactive)
    capsule = std::move(capsule).on_hover_change<HudOverlay>(
        [](HudOverlay& o, bool in, veda::el::Tx& tx) { o.set_hovered(in, tx); });
  capsule.push_child(std::move(view_el));

  El slot = El().key("hud-slot");
  layout::full_width(slot);
  layout::height(slot, 44);
  layout::center_both(slot);
  slot = motion_state(std::move(slot), state);
  slot.push_child(std::move(capsule));
  return slot;
}

El toast_slot(const velloran::app::bridge::UiHudToast& toast, bool shown, bool reduce_motion, std::uint8_t position,
              float pixel, const veda_kit::Kit& kit) {
  const SlotState state = slot_state(shown, reduce_motion, position);
  El indicator;
  if (toast.paused) {
    indicator = El().key("hud-toast-pause");
    layout::gap(indicator, 2.5f);
    layout::center_items(indicator);
    for (const char* key : {"hud-toast-pause-l", "hud-toast-pause-r"}) {
      El bar = El().key(key);
      layout::size(bar, 2.5f, 10);
      bar.visual.radius = 1;
      bar.visual.background = srgb(0xffffff, 0.55f);
      indicator.push_child(std::move(bar));
    }
  } else {
    indicator = El().key("hud-toast-active");
    layout::size(indicator, 7, 7);
    indicator.visual.radius = 3.5f;
    indicator.visual.background = kit.palette.success.fg;
  }
  zevo_zovi::tok::TextStyle s;
  s.size = 13;
  s.weight = 500;
  El message = veda::el::text(toast.text).key("hud-toast-message").font(s).color(srgb(0xffffff, 0.92f));

  El capsule = El().key("hud-toast-pill");
  layout::height(capsule, 44);
  layout::pad_x(capsule, 16);
  layout::gap(capsule, 10);
  layout::center_items(capsule);
  capsule = capsule_look(std::move(capsule), kit, pixel);
  capsule.push_child(std::move(indicator));
  capsule.push_child(std::move(message));

  El slot = El().key("hud-toast-slot");
  layout::full_width(slot);
  layout::height(slot, 44);
  layout::center_both(slot);
  slot = motion_state(std::move(slot), state);
  slot.push_child(std::move(capsule));
  return slot;
}

}  // namespace velloran_agent::hud::pill

namespace velloran_agent::hud::icons {

std::vector<std::string> apps(const velloran::app::UiHudWorkspace& w) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& id) {
    if (out.size() < 12 && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (const auto& t : w.tiles)
    if (t.bundle_id) add(*t.bundle_id);
  for (const auto& a : w.apps) add(a);
  return out;
}

}  // namespace velloran_agent::hud::icons
