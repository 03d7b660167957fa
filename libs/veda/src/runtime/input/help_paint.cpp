// Painting's tooltip step: which help the pointer rests on, the tooltip machine's step, and
// the shown tip drawn on top of the frame.
#include <veda/el/help.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/help_step.hpp>

#include <dovu_diradi/easing.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>
#include <string>

namespace veda::runtime {
namespace {

const std::string* hp_help_of(const Node& n) {
  if (!n.cold.present() || !n.cold->rare.help || n.cold->rare.help->empty()) return nullptr;
  return &*n.cold->rare.help;
}

const std::string* hp_link_help_of(const Node& n, std::uint64_t item) {
  if (!n.text || !n.text->cold.present() || item >= n.text->cold->links.size()) return nullptr;
  const auto& help = n.text->cold->links[item].help;
  return help && !help->empty() ? &*help : nullptr;
}

const input::help::HelpTarget* hp_current(const input::help::HelpState& s) {
  using S = input::help::HelpState;
  if (const auto* p = std::get_if<S::Pending>(&s.v)) return &p->target;
  if (const auto* p = std::get_if<S::Shown>(&s.v)) return &p->target;
  if (const auto* p = std::get_if<S::Suppressed>(&s.v)) return &p->target;
  return nullptr;
}

bool hp_inside(const std::array<float, 4>& b, float x, float y) { return b[0] <= x && b[1] <= y && x < b[2] && y < b[3]; }

}  // namespace

std::optional<RuntimeCore::HelpAt> RuntimeCore::help_under(float x, float y) const {
  const auto& regions = hit.help_targets;
  const bool turns = !hit.turns.empty();
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    // 1.
    if (!(turns ? hit_contains_turned(it->node, it->box, x, y) : hp_inside(it->box, x, y))) continue;
    // 2.
    const auto i = tree.index.get(it->node);
    if (!i || subtree_exiting(*i)) return std::nullopt;
    // 3. What was painted over the point at or after the region decides, unless it is the
    // element itself or lies inside it.
    bool visible = true;
    for (std::size_t k = hit.targets.size(); k-- > 0;) {
      const auto& t = hit.targets[k];
      if (!(turns ? hit_contains_turned(t.node, t.box, x, y) : hp_inside(t.box, x, y))) continue;
      if (k >= it->mark) {
        const auto j = tree.index.get(t.node);
        visible = j && (*j == *i || (*j > *i && tree.nodes[*j].path.starts_with(tree.nodes[*i].path + "/")));
      }
      break;
    }
    // 4.
    if (!hit_live(*i)) visible = false;
    return HelpAt{it->item_tag, it->item, *i, visible};
  }
  return std::nullopt;
}

namespace {

// Draws the shown tip at its element, or its link, and records it; `named` is the node the
// frame's event named, when it was not found under the pointer.
void hp_draw_shown(RuntimeCore& core, const input::help::HelpState::Shown& shown, std::optional<std::size_t> named,
                   const input::help::TipStyle& style) {
  namespace h = input::help;
  auto& tree = core.tree;
  auto& paint = core.paint;
  auto& pointer = core.pointer;
  std::optional<std::size_t> i;
  if (named && *named < tree.nodes.size() && tree.nodes[*named].path == shown.target.path) {
    i = named;
  } else if (const auto [live, at] = core.hover_live(shown.target.path); live) {
    i = at;
  }
  if (!i) return;
  const Node& n = tree.nodes[*i];
  const bool item = shown.target.kind == h::HelpTarget::Kind::Span;
  const std::string* text = item ? hp_link_help_of(n, shown.target.span) : hp_help_of(n);
  if (!text) return;
  // The element's anchor is where it was drawn, scrolled and moved, else its laid-out box.
  std::array<float, 4> r = n.rect;
  if (*i < paint.drawn.size() && (paint.drawn[*i].width > 0 || paint.drawn[*i].height > 0)) {
    const auto& d = paint.drawn[*i];
    r = {d.x, d.y, d.x + d.width, d.y + d.height};
  }
  // A link's tip sits at the link, over all its boxes when it wraps.
  if (item) {
    const float zoom = *i < paint.tables.scale.size() ? paint.tables.scale[*i] : n.zoom;
    std::optional<std::array<float, 4>> around;
    for (const auto& [k, box] : core.link_boxes_in(*i, r, zoom)) {
      if (k != shown.target.span) continue;
      around = around ? std::array<float, 4>{std::min((*around)[0], box[0]), std::min((*around)[1], box[1]),
                                             std::max((*around)[2], box[2]), std::max((*around)[3], box[3])}
                      : box;
    }
    if (around) r = *around;
  }
  if (!(r[2] > r[0]) && !(r[3] > r[1])) {
    if (paint.reported.emplace(n.path, "<tooltip>").second)
      std::fputs(fmt::format("veda: tooltip on {:?} skipped because its anchor rect is empty (never drawn at origin)\n",
                             n.path)
                     .c_str(),
                 stderr);
    return;
  }
  // It grows in and becomes opaque over the appear time.
  const double t =
      core.reduced_motion || style.fade_in <= 0 ? 1 : std::clamp((core.clock - shown.since) / style.fade_in, 0.0, 1.0);
  const float e = dovu_diradi::easing::CubicBezier{0, 0, 0.58f, 1}.eval_with_slope(static_cast<float>(t)).first;
  h::Tip tip;
  tip.text = *text;
  tip.anchor = r;
  tip.opacity = e;
  tip.growth = style.start_growth + (1 - style.start_growth) * e;
  tip.placement = !item && n.cold.present() ? n.cold->rare.tip_placement : 255;
  tip.started = shown.since;
  const auto rect = core.draw_tooltip(core.instances, tip);
  pointer.tip_shown = h::ShownTip{std::string(el::help::help_words(*text).view()), rect};
  pointer.tip_drawn = std::move(tip);
}

// Labels for every help target, each cut by what was painted over its element.
void hp_labels(RuntimeCore& core) {
  namespace h = input::help;
  const auto& tree = core.tree;
  const auto& hit = core.hit;
  const auto& nodes = tree.nodes;
  const auto live_index = [&](NodeId id) -> std::optional<std::size_t> {
    const auto at = tree.index.get(id);
    return at && *at < nodes.size() && nodes[*at].id == id ? at : std::nullopt;
  };
  const auto inside = [&](std::size_t j, std::size_t i) {
    for (std::optional<std::size_t> up = j; up && *up < nodes.size(); up = nodes[*up].parent) {
      if (*up == i) return true;
      if (nodes[*up].parent && *nodes[*up].parent >= *up) break;  // parents come first
    }
    return false;
  };
  const auto overlaps = [](const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  };
  std::vector<std::array<float, 4>> pieces, cut;
  for (const auto& target : hit.help_targets) {
    const auto i = live_index(target.node);
    if (!i || !core.hit_live(*i)) continue;
    const Node& n = nodes[*i];
    const std::string* text = target.item_tag == 1 ? hp_link_help_of(n, target.item) : hp_help_of(n);
    if (!text) continue;
    // What was painted over the element cuts its label area.
    pieces.assign(1, core.hit_screen_rect(target.node, target.box));
    for (std::size_t k = target.mark; k < hit.targets.size() && !pieces.empty(); ++k) {
      const auto& over = hit.targets[k];
      const auto j = live_index(over.node);
      if (!j || inside(*j, *i)) continue;
      const auto r = core.hit_screen_rect(over.node, over.box);
      if (std::none_of(pieces.begin(), pieces.end(), [&](const auto& p) { return overlaps(p, r); })) continue;
      cut.clear();
      for (const auto& p : pieces)
        for (const auto& q : h::subtract(p, r)) cut.push_back(q);
      pieces.swap(cut);
    }
    const std::string words(el::help::help_words(*text).view());
    for (const auto& p : pieces) core.pointer.help_labels.push_back({p, words});
  }
}

}  // namespace

void RuntimeCore::paint_help(std::uint8_t hold) {
  namespace h = input::help;
  const std::optional<h::TipStyle>& styled = pointer.tip_style;
  // Without a style tips neither grow nor fade and wait the runtime's own delay.
  const h::TipStyle style = styled.value_or(h::TipStyle{});
  const double delay = styled && styled->own_delay ? styled->delay : pointer.help_delay;
  auto& help = pointer.help;
  // 1. Help labels.
  pointer.help_labels.clear();
  if (!styled && help.labels) {
    hp_labels(*this);
    pointer.tip_shown.reset();
    help.v = h::HelpState::Idle{};
    pointer.tip_drawn.reset();
    pointer.tip_fading.reset();
    return;
  }
  // 2. The event.
  const h::HelpTarget* current = hp_current(help);
  h::Event event = h::Away{};
  std::optional<std::size_t> named;  // the node the event names, when it is not found by path
  const auto& at = pointer.pointer;
  const bool over = at && (*at)[0] >= 0 && (*at)[1] >= 0 && (*at)[0] < viewport[0] && (*at)[1] < viewport[1];
  const auto default_at = hit.default_help ? tree.index.get(*hit.default_help) : std::nullopt;
  if (default_at && *default_at < tree.nodes.size() && tree.nodes[*default_at].id == *hit.default_help) {
    named = *default_at;
    event = h::FocusTip{h::HelpTarget{tree.nodes[*default_at].path, h::HelpTarget::Kind::Element, 0}};
  } else if (popups.showing()) {
    // An open menu covers whatever the tip was for.
    if (current) event = h::Covered{*current};
  } else if (over) {
    const bool pressed = pointer.press.held() || pointer.secondary || pointer.tint;
    if (!pressed && hold == 1) {
      if (current && hover_live(current->path).first) event = h::Over{*current};
      else event = h::Nothing{};
    } else if (const auto under = help_under((*at)[0], (*at)[1])) {
      h::HelpTarget target{tree.nodes[under->node].path,
                           under->kind == 1 ? h::HelpTarget::Kind::Span : h::HelpTarget::Kind::Element, under->item};
      if (pressed && !(current && *current == target)) event = h::Nothing{};
      else if (under->visible) event = h::Over{std::move(target)};
      else event = h::Covered{std::move(target)};
    } else {
      event = h::Nothing{};
    }
  }
  // While rings show, the focused element's help stands in for no help under the pointer.
  if ((std::holds_alternative<h::Away>(event) || std::holds_alternative<h::Nothing>(event)) && styled &&
      styled->focus_help && keyboard.focus.keyboard_visible && keyboard.focus.focus.focused &&
      keyboard.focus.focus.path) {
    if (const auto f = tree.index_of_path(*keyboard.focus.focus.path); f && hit_live(*f) && hp_help_of(tree.nodes[*f])) {
      named = *f;
      event = h::FocusTip{h::HelpTarget{tree.nodes[*f].path, h::HelpTarget::Kind::Element, 0}};
    }
  }
  // 3. The machine. A tip it hides fades out from where it was last drawn, with a fade time.
  const bool animate = style.fade_out > 0 && !reduced_motion;
  if (const auto wait = pointer.step_help(event, animate, delay, style.grace, clock)) frame.add_wake(clock + *wait);
  // 4.
  pointer.tip_shown.reset();
  // 5. The fading tip, under the shown one.
  if (pointer.tip_fading) {
    const auto& [fading, since] = *pointer.tip_fading;
    const double p = animate ? (clock - since) / style.fade_out : 1;
    if (p < 1 - std::exp2(-25.0)) {
      const float e = dovu_diradi::easing::CubicBezier{0.42f, 0, 1, 1}.eval_with_slope(static_cast<float>(p)).first;
      h::Tip tip = fading;
      tip.opacity = fading.opacity * (1 - e);
      tip.growth = fading.growth + e * (style.start_growth - fading.growth);
      (void)draw_tooltip(instances, tip);
    } else {
      pointer.tip_fading.reset();
    }
  }
  // 6. The shown tip.
  pointer.tip_drawn.reset();
  const auto* shown = std::get_if<h::HelpState::Shown>(&help.v);
  if (shown) hp_draw_shown(*this, *shown, named, style);
  // 7. Frames follow at once while a tip appears or fades.
  if ((shown && clock < shown->since + style.fade_in) ||
      (pointer.tip_fading && clock < pointer.tip_fading->second + style.fade_out))
    frame.add_wake(clock);
}

}  // namespace veda::runtime

namespace veda::runtime::input::capture {

std::optional<double> PointerState::step_help(const help::Event& event, bool animate, double delay, double grace,
                                              double now) {
  std::optional<double> wait;
  auto effects = help::step(this->help, event, delay, grace, now);
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (const auto* wake = std::get_if<help::Wake>(&*e)) {
      wait = std::max(wake->at - now, 0.0);
    } else if (std::holds_alternative<help::Hide>(*e)) {
      tip_fading.reset();
      if (animate && tip_drawn) tip_fading = std::pair{*tip_drawn, now};
      tip_drawn.reset();
    }
  }
  return wait;
}

}  // namespace veda::runtime::input::capture
