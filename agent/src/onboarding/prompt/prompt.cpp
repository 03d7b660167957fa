#include <velloran_agent/onboarding/prompt.hpp>

#include <velloran_agent/controls/keycaps.hpp>
#include <velloran_agent/ui.hpp>

#include <dovu_diradi/sequence.hpp>
#include <veda_kit/tokens/glyphs.hpp>
#include <zevo_zovi/shape.hpp>

#include <array>
#include <fmt/format.h>

#include "../view/parts.hpp"

namespace velloran_agent::onboarding::prompt {
namespace {

using namespace view::parts;
using dovu_diradi::transition::Transition;

constexpr std::array<Prompt, demo::DONE_STAGE> PROMPTS = {{
    {"Switch to workspace 2", demo::SWITCH_TO_2},
    {"Switch back to workspace 1", demo::SWITCH_TO_1},
    {"Float this window", demo::TOGGLE_FLOAT},
    {"Tile it again", demo::TOGGLE_FLOAT},
    {"Fill the screen", demo::FULLSCREEN},
    {"Cycle to the window behind", demo::SWITCH_TO_1},
    {"Back to tiles", demo::FULLSCREEN},
}};
constexpr std::string_view READY = "You’re ready";

std::string joined(const std::vector<std::string>& caps, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < caps.size(); ++i) {
    if (i) out += sep;
    out += caps[i];
  }
  return out;
}

El progress(const Kit& kit, std::uint64_t shown, std::uint64_t completed, bool finishing) {
  El bar = El().key("progress");
  layout::height(bar, 4);
  layout::gap(bar, 3);
  bar = std::move(bar).a11y_hidden();
  for (std::uint64_t i = 0; i < demo::DONE_STAGE; ++i) {
    El mark = El().key(fmt::format("mark{}", i));
    layout::size(mark, 12, 4);
    mark.visual.background = i == shown && !finishing ? kit.palette.border_strong : kit.palette.border_base;
    mark = std::move(mark).radius(2).clip_rounded(2);
    if (i < completed) {
      El done = El().key("done");
      layout::fill_parent(done);
      done.visual.background = kit.palette.success.fg;
      Transition t;
      t.enter_spring = {0.4f, 0};
      t.exit_spring = {0.22f, 0};
      t.enter.shift = {0, 0, -1, 0};
      mark.push_child(std::move(done).radius(2).transition(t));
    }
    bar.push_child(std::move(mark));
  }
  return bar;
}

El seal(const Kit& kit, bool reduced_motion) {
  El s = El().key("seal");
  layout::size(s, 28, 28);
  s = std::move(s).a11y_hidden().transition(zoom_fade(0.3f, 0.22f, 0));
  El ripple = El().key("ripple");
  layout::fill_parent(ripple);
  ripple = std::move(ripple).radius(14).border(kit.palette.success.fg, 1.5f);
  if (!reduced_motion) {
    using dovu_diradi::easing::CubicBezier;
    const dovu_diradi::easing::Easing in_out{CubicBezier{0.42f, 0, 0.58f, 1}};
    const dovu_diradi::easing::Easing out{CubicBezier{0, 0, 0.58f, 1}};
    ripple = std::move(ripple).sequence(
        dovu_diradi::sequence::Sequence::make({{in_out, 0, 0, 1}, {in_out, 0.12, 0.55f, 1.15f}, {out, 0.82, 0, 2.1f}})
            .with_delay(0.1));
  }
  s.push_child(std::move(ripple));
  El disc = El().key("disc");
  layout::size(disc, 28, 28);
  disc.visual.background = kit.palette.success.fg;
  Transition pop;
  pop.enter_spring = {0.42f, 0.38f};
  pop.exit_spring = {0.22f, 0};
  pop.enter = faded(0.3f);
  pop.enter.flag = true;
  pop.exit = pop.enter;
  disc = std::move(disc).radius(14).motion_intent(1).transition(pop);
  El check = El().key("check");
  layout::size(check, 28, 28);
  Transition late;
  late.enter_spring = {0.34f, 0};
  late.exit_spring = {0.22f, 0};
  check = std::move(check)
              .shape(zevo_zovi::shape::Shape().stroke_with({{8.5f, 14.5f}, {12.5f, 18.5f}, {19.5f, 10.0f}}, false, true,
                                                           kit.palette.bg_deep, 2.2f))
              .enter_delay(0.14f)
              .transition(late);
  disc.push_child(std::move(check));
  s.push_child(std::move(disc));
  return s;
}

}  // namespace

const Prompt& at(std::uint64_t stage) { return PROMPTS[stage % demo::DONE_STAGE]; }

std::pair<std::size_t, std::size_t> keys(const velloran::shortcuts::Chord& chord) {
  const auto caps = chord.keycaps();
  return {caps.size(), joined(caps, "").size()};
}

El title(const Kit& kit, std::uint64_t stage, std::string_view text, bool done) {
  El row = El().key("title");
  row.style.set_width(flexgrid::Dim::percent(1));
  layout::height(row, 20);
  layout::gap(row, 6);
  layout::center_items(row);
  row = std::move(row).clip_rounded(0);
  Transition roll;
  roll.enter_spring = {0.3f, 0};
  roll.exit_spring = {0.22f, 0};
  roll.enter = faded();
  roll.enter.shift = {0, 0, 0, 1};
  roll.exit = faded();
  roll.exit.shift = {0, 0, 0, -1};
  row.push_child(text_el(text, kit.body_medium, kit.palette.text_base, fmt::format("lesson{}", stage)).transition(roll));
  if (done) {
    Transition pop;
    pop.enter_spring = {0.28f, 0.42f};
    pop.exit_spring = {0.22f, 0};
    pop.enter = faded(0.2f);
    pop.enter.flag = true;
    pop.exit = pop.enter;
    row.push_child(veda::el::icon(veda_kit::tokens::glyphs::CHECK_SMALL, 16)
                       .color(kit.palette.success.fg)
                       .key("tick")
                       .motion_intent(1)
                       .transition(pop));
  }
  return row;
}

El card(const Ui& ui, const Kit& kit, const try_it::Play& play, bool reduced_motion, float hairline) {
  const std::uint64_t shown = play.flash ? play.flash->from_stage : play.demo.stage;
  const bool finishing = play.flash.has_value();
  const std::uint64_t completed = play.demo.stage;
  El ask = column().key("ask");
  layout::flex(ask, 1, 1);
  layout::width(ask, 0);
  layout::gap(ask, 7);
  El slot = El().key("keys-slot");
  slot.style.set_height(flexgrid::Dim::percent(1));
  layout::center_items(slot);
  layout::justify(slot, flexgrid::content_align::FLEX_END);
  std::string label;
  if (shown >= demo::DONE_STAGE) {
    ask.push_child(title(kit, demo::DONE_STAGE, READY, false));
    ask.push_child(progress(kit, shown, completed, true));
    slot.push_child(seal(kit, reduced_motion));
    label = std::string(READY);
  } else {
    const Prompt& p = at(shown);
    const demo::Chords chords = demo::chords(ui);
    const auto& chord = chords[p.action];
    ask.push_child(title(kit, shown, p.title, finishing));
    ask.push_child(progress(kit, shown, completed, finishing));
    if (!chord) {
      slot.push_child(controls::keycaps::chords(kit, {}, hairline).transition(zoom_fade(0.3f, 0.22f, 0)));
    } else {
      // The widest practice chord reserves the room, so the card keeps its size.
      std::optional<velloran::shortcuts::Chord> widest;
      for (const auto& c : chords) {
        if (c && (!widest || keys(*c) >= keys(*widest))) widest = c;
      }
      El area = El().key("keys").transition(zoom_fade(0.3f, 0.22f, 0));
      El room = controls::keycaps::tray(kit, "room", widest ? widest->keycaps() : std::vector<std::string>{}, hairline);
      room.visual.opacity = 0;
      area.push_child(std::move(room).a11y_hidden());
      El tray = controls::keycaps::tray_held(kit, "tray", play.caps(p.action, *chord), hairline);
      tray.style.set_absolute_inset({flexgrid::Dim::automatic(), flexgrid::Dim::length(0), flexgrid::Dim::length(0),
                                     flexgrid::Dim::automatic()});
      area.push_child(std::move(tray));
      slot.push_child(std::move(area));
    }
    label = fmt::format("{}, {}, step {} of {}", p.title, chord ? joined(chord->keycaps(), " ") : std::string(),
                        shown + 1, demo::DONE_STAGE);
  }
  El c = El().key("prompt");
  layout::size(c, 464, 56);
  layout::pad_x(c, 16);
  layout::gap(c, 12);
  layout::center_items(c);
  c.visual.background = kit.palette.bg_layer_01;
  c = std::move(c)
          .a11y_role("group")
          .label(label)
          .radius(kit.radius_xl)
          .border(kit.palette.border_weak, hairline)
          .motion(0.3f, 0);
  c.push_child(std::move(ask));
  c.push_child(std::move(slot));
  return c;
}

}  // namespace velloran_agent::onboarding::prompt
