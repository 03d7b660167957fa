#include <veda_kit/scroll_bar/scroll_bar.hpp>

#include <dovu_diradi/curve.hpp>
#include <fmt/format.h>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/scroll/watch.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <cmath>

#include <veda_kit/layout.hpp>

namespace veda_kit::scroll_bar {

namespace {

using veda::el::El;
namespace live = zevo_zovi::live;
namespace ll = veda::runtime::motion::live_latch;

// The held-modifier bit of the Option key.
constexpr std::uint8_t OPTION_HELD = 4;
constexpr std::size_t MAX_BARS = 255;

struct Axis {
  float v, c, m, o;  // viewport along, across, range along, offset along
};

Axis axis(const BarStyle& s, const ScrollPos& p) {
  if (s.track.horizontal) return {p.shown_width, p.shown_height, p.max_x, p.offset_x};
  return {p.shown_height, p.shown_width, p.max_y, p.offset_y};
}

float thickness(const BarStyle& s) { return std::max(s.track.thickness, 2 * s.track.inset_across + std::max(s.thin, s.wide)); }

bool wide_now(const Bar& b) { return b.widened || b.press.kind != Press::Kind::Idle; }

void write(const std::shared_ptr<live::Source>& src, live::Slot v, bool animate) {
  if (src->value() == v) return;
  if (animate)
    src->follow(v);
  else
    src->jump(v);
  src->notify();
}

void write_rect(const std::shared_ptr<live::Source>& pos, const std::shared_ptr<live::Source>& size, const Rect& r,
                bool animate) {
  write(pos, {r.x, r.y, 0, 0}, animate);
  write(size, {r.w, r.h, 0, 0}, animate);
}

live::Slot colour(zevo_zovi::Color c) { return {c.r, c.g, c.b, c.a}; }

using Registry = std::map<std::pair<std::uint64_t, std::string>, std::shared_ptr<Bar>, std::less<>>;
Registry& registry() {
  thread_local Registry BARS;
  return BARS;
}

using dovu_diradi::curve::Anim;

Anim spring_anim(std::pair<float, float> sp) {
  Anim a;
  // The shortest pair asks for no motion at all.
  if (sp.first == 1e-6f && sp.second == 0)
    a.curve.v = dovu_diradi::curve::Instant{};
  else
    a.curve.v = dovu_diradi::spring::Spring::make(sp.first, sp.second);
  return a;
}

// Binds a target to a source; rising and falling values take their animations, none jumps.
void bind_source(El& e, const std::shared_ptr<live::Source>& src, std::uint8_t target,
                 const std::optional<Anim>& rise = std::nullopt, const std::optional<Anim>& fall = std::nullopt) {
  live::Bound b;
  b.source = src;
  b.prop = target;
  e.bind_live(std::move(b));
  auto& rare = e.cold.deref_mut();
  std::size_t at = 0;
  while (rare.live[at].prop != target) ++at;
  rare.live_rising.resize(rare.live.size());
  rare.live_falling.resize(rare.live.size());
  if (rise) rare.live_rising[at] = zevo_zovi::Boxed<Anim>::make(*rise);
  if (fall) rare.live_falling[at] = zevo_zovi::Boxed<Anim>::make(*fall);
}

}  // namespace

Geometry geometry(const BarStyle& s, const ScrollPos& p, bool wide) {
  const Track& t = s.track;
  const Axis a = axis(s, p);
  const bool rtl = p.trailing == 1;
  Geometry g;
  g.thickness = thickness(s);
  const float T = g.thickness;
  const float D = std::max(s.thin, s.wide);
  g.track_length = a.v - t.lead_reserve - 2 * t.inset_along;
  g.needed = a.m > 0.5f && g.track_length >= t.min_thumb;
  // 1. The track, in the area.
  const float across = t.outside ? a.c - t.cross_reserve : a.c - t.cross_reserve - T;
  const float along = t.inset_along + t.lead_reserve;
  const float length = g.needed ? g.track_length : 0;
  g.track = t.horizontal ? Rect{along, across, length, T} : Rect{across, along, T, length};
  if (rtl) g.track.x = p.shown_width - g.track.x - g.track.w;
  // 2. Thumb length and position.
  const float tl = std::max(g.track_length, 0.0f);
  const float n = std::max(a.v + a.m, 1.0f);
  const float frac = a.m > 0 ? std::clamp(a.o / a.m, 0.0f, 1.0f) : 0.0f;
  const float k = t.pixel_scale;
  if (k <= 0) {
    g.thumb_length = std::min(std::max(tl * a.v / n, t.min_thumb), tl);
    g.thumb_pos = a.m > 0 ? frac * (tl - g.thumb_length) : 0;
  } else {
    const float tp = std::round(k * tl);
    const float lp = std::min(std::max(std::round(tp * a.v / n), std::round(k * t.min_thumb)), tp);
    float pp = a.m > 0 ? frac * (tp - lp) : 0;
    // A scrolled thumb never sits exactly at the start.
    pp = pp > 0 && pp < 1 ? 1.0f : std::trunc(pp);
    g.thumb_length = lp / k;
    g.thumb_pos = pp / k;
  }
  const float start = g.thumb_pos + t.thumb_inset;
  const float l = g.needed ? std::max(g.thumb_length - 2 * t.thumb_inset, 0.0f) : 0.0f;
  // 3. The slot, in the track.
  const float slot_across = t.drag_on_slot ? 0 : T - t.inset_across - D;
  const float slot_thick = t.drag_on_slot ? T : D;
  g.slot = t.horizontal ? Rect{start, slot_across, l, slot_thick} : Rect{slot_across, start, slot_thick, l};
  if (rtl) g.slot.x = (t.horizontal ? g.track_length : T) - g.slot.x - g.slot.w;
  // 4. The thumb, in the slot; it grows towards the content.
  const float w = wide ? s.wide : s.thin;
  const float d = t.drag_on_slot ? T : D;
  const float gap = t.drag_on_slot ? t.inset_across : 0;
  g.thumb = t.horizontal ? Rect{0, d - gap - w, l, w} : Rect{d - gap - w, 0, w, l};
  if (rtl && !t.horizontal) g.thumb.x = g.slot.w - g.thumb.x - g.thumb.w;
  return g;
}

Bar::Bar()
    : track_pos(live::Source::make()),
      track_size(live::Source::make()),
      slot_pos(live::Source::make()),
      slot_size(live::Source::make()),
      thumb_pos(live::Source::make()),
      thumb_size(live::Source::make()),
      thumb_color(live::Source::make()),
      opacity(live::Source::make(live::Slot{1, 0, 0, 0})) {}

bool Bar::needed() const { return style && geometry(*style, pos, false).needed; }

bool Bar::demand() const {
  const Track t = style ? style->track : Track{};
  return over_bar || (over_area && t.area_reveal && !t.exact_strip && !t.visible_only);
}

visibility::Report Bar::visibility(const visibility::Event& e) {
  visibility::Report report;
  auto it = visibility::step(state, e).into_iter();
  while (auto effect = it.next()) {
    if (const auto* r = std::get_if<visibility::Report>(&*effect)) {
      report = *r;
    } else if (const auto* s = std::get_if<visibility::Set>(&*effect)) {
      write(opacity, {s->v, 0, 0, 0}, true);
    } else if (const auto* n = std::get_if<visibility::SetNow>(&*effect)) {
      write(opacity, {n->v, 0, 0, 0}, false);
    } else if (const auto* f = std::get_if<visibility::FadeOut>(&*effect)) {
      opacity->run({1, 0, 0, 0}, {0, 0, 0, 0}, f->d);
    }
  }
  return report;
}

void Bar::follow(const ScrollPos& p, bool overlay, bool moved, bool committed, double time) {
  // 1. Keep the old position; the presented viewport stands for the laid-out one.
  const ScrollPos old = pos;
  pos = p;
  pos.width = p.shown_width;
  pos.height = p.shown_height;
  rtl = p.trailing == 1;
  now = std::max(now, time);
  if (!style) return;
  const BarStyle& s = *style;
  // 2. The track.
  const Geometry g = geometry(s, pos, wide_now(*this));
  write_rect(track_pos, track_size, g.track, true);
  // 3. What changed.
  const Axis before = axis(s, old), after = axis(s, pos);
  const bool resized = std::abs(after.v - before.v) > 0.5f;
  const bool range = std::abs(after.m - before.m) > 0.5f;
  // 4-5. The machine.
  const visibility::Report report = visibility(visibility::Follow{.linger = s.track.linger,
                                                                  .now = now,
                                                                  .needed = g.needed,
                                                                  .overlay = overlay,
                                                                  .moved = moved,
                                                                  .committed = committed,
                                                                  .resized = resized,
                                                                  .range_changed = !resized && range,
                                                                  .changed = resized || range,
                                                                  .pressed = press.kind != Press::Kind::Idle,
                                                                  .demand = demand()});
  // 6-7. Slot and thumb.
  write_rect(slot_pos, slot_size, g.slot, report.animate);
  const float along = s.track.horizontal ? thumb_size->value()[0] : thumb_size->value()[1];
  const float l = s.track.horizontal ? g.thumb.w : g.thumb.h;
  if (report.hold_ended || along != l) write_rect(thumb_pos, thumb_size, g.thumb, report.animate);
}

void Bar::widen() {
  if (!style) return;
  const Geometry g = geometry(*style, pos, wide_now(*this));
  Rect r = g.thumb;
  // Keep the thumb's current length along.
  if (style->track.horizontal)
    r.w = thumb_size->value()[0];
  else
    r.h = thumb_size->value()[1];
  write_rect(thumb_pos, thumb_size, r, true);
  write(thumb_color, colour(wide_now(*this) ? style->color_active : style->color), true);
}

visibility::Report Bar::let_go() {
  const Track t = style ? style->track : Track{};
  return visibility(visibility::Release{.pressed = press.kind != Press::Kind::Idle,
                                        .demand = demand(),
                                        .area_reveal = t.area_reveal,
                                        .now = now,
                                        .linger = t.linger});
}

void Bar::redraw() {
  if (!style) return;
  write(thumb_color, colour(wide_now(*this) ? style->color_active : style->color), false);
  const Geometry g = geometry(*style, pos, wide_now(*this));
  write_rect(track_pos, track_size, g.track, false);
  write_rect(slot_pos, slot_size, g.slot, false);
  write_rect(thumb_pos, thumb_size, g.thumb, false);
}

void Bar::pointer(float x, float y, float window_x, float window_y) {
  if (!style) return;
  const Track& t = style->track;
  // 1. A press whose drag stream stopped without an up is lost on the second foreign move.
  if (press.kind != Press::Kind::Idle && recorded) {
    const std::array<float, 2> at{window_x, window_y};
    if (at != record_at) {
      if (!record_moved) {
        record_moved = true;
        record_seen = at;
      } else if (at != record_seen) {
        press = {};
        widen();
        let_go();
      }
    }
  }
  // 2. Hit test.
  const bool was_demand = demand();
  const Geometry g = geometry(*style, pos, wide_now(*this));
  if (!g.needed) {
    over_bar = false;
  } else {
    const Axis a = axis(*style, pos);
    float px = rtl ? pos.shown_width - x : x;
    const float across = t.horizontal ? y : px;
    const float along = t.horizontal ? px : y;
    const float f = a.c + (t.outside ? g.thickness : 0) - t.cross_reserve;
    const float start = t.lead_reserve + t.inset_along;
    const bool strict = t.exact_strip || t.visible_only;
    const bool whole = t.area_reveal && !strict;
    const float h = strict ? g.thickness : std::max(g.thickness, 20.0f);
    bool in_strip = whole ? (across >= 0 && across <= a.c + (t.outside ? g.thickness : 0) && along >= 0 && along <= a.v)
                          : (across >= f - h && across <= f && along >= start && along <= start + g.track_length);
    const bool on_thumb = along >= start + g.thumb_pos && along <= start + g.thumb_pos + g.thumb_length;
    if (t.area_reveal && !whole) in_strip = in_strip && on_thumb;
    if (t.visible_only && !over_bar && !(state.mode == visibility::Mode::Overlay && state.visible(now))) in_strip = false;
    over_bar = in_strip;
    const bool exact = across >= f - g.thickness && across <= f && along >= start && along <= start + g.track_length &&
                       (!t.area_reveal || on_thumb);
    const bool now_wide = over_bar && exact;
    // 3. Widening.
    if (now_wide != widened) {
      widened = now_wide;
      widen();
    }
  }
  // 4. Asking for the bar.
  const bool is_demand = demand();
  if (is_demand && !was_demand) visibility(visibility::Reveal{});
  if (!is_demand && was_demand) let_go();
}

void Bar::area_hover(bool entered) {
  const bool was_demand = demand();
  if (!entered) {
    over_bar = false;
    if (widened) {
      widened = false;
      widen();
    }
  }
  over_area = entered;
  const bool is_demand = demand();
  if (is_demand && !was_demand) visibility(visibility::Reveal{});
  if (!is_demand && was_demand) let_go();
}

void Bar::drag(std::string_view target, bool jumps, veda::el::handlers::Drag& d, veda::el::Tx& tx) {
  using Phase = decltype(d.phase);
  if (!style) return;
  const Track& t = style->track;
  const Geometry g = geometry(*style, pos, wide_now(*this));
  const float p = g.thumb_pos, L = g.thumb_length, tl = g.track_length;
  const bool rtl_h = rtl && t.horizontal;
  float q = 0;
  if (t.drag_on_slot) {
    const float moved = t.horizontal ? d.moved[0] : d.moved[1];
    q = d.held + (rtl_h ? -moved : moved);
  } else {
    q = t.horizontal ? (rtl ? tl - d.local[0] : d.local[0]) : d.local[1];
  }
  const Axis a = axis(*style, pos);
  auto scroll_to = [&](float off) {
    if (t.horizontal)
      tx.scroll_to_instant(target, off, pos.offset_y);
    else
      tx.scroll_to_instant(target, pos.offset_x, off);
  };
  auto follow_pointer = [&] {
    if (tl - L > 0)
      scroll_to(std::clamp((q - press.grab) / (tl - L) * a.m, 0.0f, a.m));
    else
      tx.scroll_to_instant(target, pos.offset_x, pos.offset_y);
  };
  auto beyond = [&] { return press.direction < 0 ? q < p : q > p + L; };
  // 1. Nothing to drag.
  if (!g.needed) {
    if (press.kind != Press::Kind::Idle) {
      press = {};
      widen();
    }
    return;
  }
  recorded = true;
  record_at = d.window;
  record_moved = false;
  if (d.phase == Phase::Down) {
    // 2. A press on the thumb grabs it; in the track it jumps or pages.
    if (t.drag_on_slot || (q >= p && q <= p + L)) {
      press = {Press::Kind::Thumb, q - p, 0};
      if (t.drag_on_slot) d.held = p;
    } else if ((jumps != ((tx.modifiers & OPTION_HELD) != 0)) || t.horizontal) {
      press = {Press::Kind::Thumb, L / 2, 0};
    } else {
      press = {Press::Kind::Paging, 0, q < p ? -1 : 1};
    }
    visibility(visibility::Reveal{});
    widen();
    if (press.kind == Press::Kind::Paging) {
      tx.scroll_page(target, press.direction);
      tx.press_repeat = 0.3;
    } else {
      follow_pointer();
    }
  } else if (d.phase == Phase::Move) {
    // 3. Moves follow the grab; paging repeats on the press-repeat ticks.
    if (press.kind == Press::Kind::Thumb) {
      follow_pointer();
    } else if (press.kind == Press::Kind::Paging && tx.press_repeat_move) {
      tx.press_repeat = 0.06;
      if (beyond()) tx.scroll_page(target, press.direction);
    }
  } else if (press.kind != Press::Kind::Idle) {
    // 4. Up.
    press = {};
    widen();
    let_go();
  }
}

std::shared_ptr<Bar> kept(std::uint64_t runtime_id, std::string_view area_key) {
  Registry& bars = registry();
  auto key = std::pair{runtime_id, std::string(area_key)};
  auto it = bars.find(key);
  if (it != bars.end()) return it->second;
  if (bars.size() > MAX_BARS) bars.clear();
  return bars.emplace(std::move(key), std::make_shared<Bar>()).first->second;
}

std::size_t bars() { return registry().size(); }

El attach(const BarStyle& style, std::string_view area_key, std::string_view scroller_key, El area, El scroller) {
  namespace sb = veda::platform::scroll_bars;
  // 1. System settings in scope.
  const std::uint8_t show = sb::system_scroll_bars();
  const bool overlay = style.track.force_overlay || (show == 0 ? sb::system_scroller_overlay() : show == 1);
  const bool jumps = sb::system_scroller_jumps();
  // 2-3. The bar, brought up to date when its style changed.
  std::shared_ptr<Bar> bar = kept(sb::current_runtime_id(), area_key);
  const bool changed = !bar->style || *bar->style != style;
  bar->style = style;
  if (changed) bar->redraw();
  // 4. The elements.
  const std::string target = fmt::format("{}/{}", area_key, scroller_key);
  const float D = std::max(style.thin, style.wide);
  // Every frame, the colour and the opacity follow live values, so scrolling, hovering and
  // fading rebuild nothing. The parts sit at their parent's origin, moved by their offsets.
  const Anim geometry_anim = spring_anim(style.track.geometry);
  auto frame = [](El e, const std::shared_ptr<live::Source>& pos, const std::shared_ptr<live::Source>& size,
                  const std::optional<Anim>& anim) {
    e = std::move(e).absolute(0, 0);
    layout::size(e, size->value()[0], size->value()[1]);
    bind_source(e, pos, ll::TARGET_OFFSET, anim, anim);
    bind_source(e, size, ll::TARGET_FRAME_SIZE);
    return e;
  };
  El thumb = frame(El().key("thumb"), bar->thumb_pos, bar->thumb_size, geometry_anim);
  const live::Slot fill = bar->thumb_color->value();
  thumb.visual.background = {fill[0], fill[1], fill[2], fill[3]};
  thumb.visual.radius = D / 2;
  bind_source(thumb, bar->thumb_color, ll::TARGET_FILL, geometry_anim, geometry_anim);
  El slot = frame(El().key("thumb-slot"), bar->slot_pos, bar->slot_size, geometry_anim);
  slot.push_child(std::move(thumb));
  El track = frame(El().key("scroll-bar"), bar->track_pos, bar->track_size, std::nullopt)
                 .a11y_hidden()
                 .set_wheel_scrolls(target);
  track.visual.opacity = bar->opacity->value()[0];
  bind_source(track, bar->opacity, ll::TARGET_OPACITY, spring_anim(style.track.rise), spring_anim(style.track.fall));
  auto on_drag = [bar, target, jumps](auto, veda::el::handlers::Drag& d, veda::el::Tx& tx) {
    tx.handled = true;
    bar->now = std::max(bar->now, tx.now);
    // Pointer positions count from where the part is laid out, the area's origin; the track
    // is drawn at its live offset from there.
    const auto laid = d.local;
    const live::Slot at = bar->track_pos->value();
    d.local[0] -= at[0];
    d.local[1] -= at[1];
    bar->drag(target, jumps, d, tx);
    d.local = laid;
  };
  if (style.track.drag_on_slot) {
    slot = std::move(slot).on_drag_any(on_drag);
  } else {
    track = std::move(track).on_drag_any(on_drag);
  }
  track.push_child(std::move(slot));
  // 5. The area hears the pointer; the scroller reports its position.
  area = std::move(area)
             .on_pointer_move_any([bar](auto, veda::el::handlers::PointerEvent e, veda::el::Tx& tx) {
               tx.handled = true;
               bar->now = std::max(bar->now, tx.now);
               bar->pointer(e.x(), e.y(), e.values[0], e.values[1]);
             })
             .on_hover_change_any([bar](auto, bool entered, veda::el::Tx& tx) {
               tx.handled = true;
               bar->now = std::max(bar->now, tx.now);
               bar->area_hover(entered);
             });
  scroller = std::move(scroller).key(scroller_key).chain_scroll_offset(
      veda::el::handlers::share<void(const ScrollPos&)>([bar, overlay](const ScrollPos& p) {
        const auto w = veda::runtime::scroll::watch::scroll_watch_state();
        bar->follow(p, overlay, w.moved, w.instant, w.time);
      }));
  area.push_child(std::move(scroller));
  area.push_child(std::move(track));
  return area;
}

El scroll_bar(const Kit& kit, std::string_view area_key, std::string_view scroller_key, El scroller) {
  BarStyle style;
  style.color = kit.palette.border_base;
  style.color_active = kit.palette.border_strong;
  El area = El().key(area_key);
  layout::column(area);
  return attach(style, area_key, scroller_key, std::move(area), std::move(scroller));
}

}  // namespace veda_kit::scroll_bar
