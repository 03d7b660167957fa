// Painting's tooltip step: which help the pointer rests on, the tooltip machine's step, and
// the shown tip drawn on top of the frame.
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

void RuntimeCore::paint_help(std::uint8_t hold) {
  namespace h = input::help;
  const h::TipStyle style = pointer.tip_style.value_or(h::TipStyle{});
  auto& help = pointer.help;
  const h::HelpTarget* current = hp_current(help);
  // 1. The event.
  h::Event event = h::Away{};
  const auto& at = pointer.pointer;
  const bool over = at && (*at)[0] >= 0 && (*at)[1] >= 0 && (*at)[0] < viewport[0] && (*at)[1] < viewport[1];
  if (popups.showing()) {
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
  if ((std::holds_alternative<h::Away>(event) || std::holds_alternative<h::Nothing>(event)) && !popups.showing() &&
      keyboard.focus.keyboard_visible && pointer.tip_style && keyboard.focus.focus.focused && keyboard.focus.focus.path) {
    if (const auto f = tree.index_of_path(*keyboard.focus.focus.path); f && hit_live(*f) && hp_help_of(tree.nodes[*f]))
      event = h::FocusTip{h::HelpTarget{tree.nodes[*f].path, h::HelpTarget::Kind::Element, 0}};
  }
  // 2. Tips hide at once without a fade-out time, so a hidden tip leaves nothing to fade.
  auto effects = h::step(help, event, style.delay, style.grace, clock);
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (const auto* wake = std::get_if<h::Wake>(&*e)) frame.add_wake(wake->at);
  // A tip the machine hid, or replaced, fades out from where it was last drawn.
  const auto* shown = std::get_if<h::HelpState::Shown>(&help.v);
  const bool animate = style.fade_out > 0 && !reduced_motion;
  if (pointer.tip_drawn && !(shown && shown->since == pointer.tip_drawn->started)) {
    if (animate) pointer.tip_fading = std::pair{*std::exchange(pointer.tip_drawn, std::nullopt), clock};
    pointer.tip_drawn.reset();
  }
  // 5. The fading tip.
  if (pointer.tip_fading) {
    const auto [fading, since] = *pointer.tip_fading;
    const double p = animate ? (clock - since) / style.fade_out : 1;
    if (p < 1 - std::exp2(-25.0)) {
      const float e = dovu_diradi::easing::CubicBezier{0.42f, 0, 1, 1}.eval_with_slope(static_cast<float>(p)).first;
      h::Tip tip = fading;
      tip.opacity = fading.opacity * (1 - e);
      tip.growth = fading.growth + e * (style.start_growth - fading.growth);
      (void)draw_tooltip(instances, tip);
      frame.add_wake(clock);
    } else {
      pointer.tip_fading.reset();
    }
  }
  // 6. The shown tip.
  if (!shown) return;
  const auto i = tree.index_of_path(shown->target.path);
  if (!i) return;
  const Node& n = tree.nodes[*i];
  const bool item = shown->target.kind == h::HelpTarget::Kind::Span;
  const std::string* text = item ? hp_link_help_of(n, shown->target.span) : hp_help_of(n);
  if (!text) return;
  auto r = n.rect;
  // A link's tip sits at the link, over all its boxes when it wraps.
  if (item) {
    std::optional<std::array<float, 4>> around;
    for (const auto& [k, box] : link_boxes(*i, n.rect)) {
      if (k != shown->target.span) continue;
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
  const double t = reduced_motion || style.fade_in <= 0 ? 1 : std::clamp((clock - shown->since) / style.fade_in, 0.0, 1.0);
  const float e = dovu_diradi::easing::CubicBezier{0, 0, 0.58f, 1}.eval_with_slope(static_cast<float>(t)).first;
  h::Tip tip;
  tip.text = *text;
  tip.anchor = r;
  tip.opacity = e;
  tip.growth = style.start_growth + (1 - style.start_growth) * e;
  tip.started = shown->since;
  (void)draw_tooltip(instances, tip);
  pointer.tip_drawn = tip;
  // 7. Frames follow at once while it appears.
  if (t < 1) frame.add_wake(clock);
}

}  // namespace veda::runtime
