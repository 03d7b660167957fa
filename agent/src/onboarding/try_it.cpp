#include <velloran_agent/onboarding/try_it.hpp>

#include <velloran_agent/panes/shortcuts/pane.hpp>

#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/onboarding/prompt.hpp>
#include <velloran_agent/onboarding/view.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran_stage/stage.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda_kit/controls/checkbox.hpp>
#include <veda_kit/controls/segmented.hpp>
#include <velloran/log.hpp>
#include <platform/key_names.hpp>

#include <array>

#include "view/parts.hpp"

namespace velloran_agent::onboarding::try_it {
namespace {

using namespace view::parts;
namespace sc = velloran::shortcuts;
namespace pi = veda::input::physical_input;

const std::array<sc::Modifiers, 3> MODIFIERS = {
    sc::Modifiers{.alt = true},
    sc::Modifiers{.ctrl = true, .alt = true},
    sc::Modifiers{.cmd = true, .ctrl = true, .alt = true},
};

std::array<bool, 4> held_of(const pi::Mods& m) { return {m.cmd || m.logo, m.ctrl, m.alt, m.shift}; }

// The picker's segments: "⌥", "⌃⌥", "⌃⌥⌘", or as the desktop names the keys.
std::vector<std::string> modifier_labels() {
  std::vector<std::string> out;
  for (const sc::Modifiers& m : MODIFIERS) out.push_back(platform::key_names::chord(m.keycaps()));
  return out;
}

}  // namespace

std::optional<std::size_t> modifier_segment(const sc::Modifiers& base) {
  for (std::size_t i = 0; i < MODIFIERS.size(); ++i) {
    if (MODIFIERS[i] == base) return i;
  }
  return std::nullopt;
}

bool on_input(Ui& ui, const veda::input::PhysicalInput& input, veda::el::tx::Tx& tx) {
  if (const auto* m = std::get_if<pi::Modifiers>(&input.v)) {
    if (!ui.tour) return false;
    const auto next = held_of(m->mods);
    const bool changed = ui.tour->play.held != next;
    ui.tour->play.held = next;
    return changed;
  }
  if (std::holds_alternative<pi::FocusLost>(input.v)) {
    if (!ui.tour) return false;
    const bool any = std::any_of(ui.tour->play.held.begin(), ui.tour->play.held.end(), [](bool b) { return b; });
    ui.tour->play.held = {};
    return any;
  }
  const auto& key = std::get<pi::Key>(input.v);
  if (!key.pressed) return false;
  const auto press = panes::shortcuts::recorder::press(key.key, key.mods);
  const auto* chord = std::get_if<sc::Chord>(&press.v);
  if (!chord) return false;
  const auto action = demo::asked(demo::chords(ui), *chord);
  if (!action) return false;
  // The tap reports the chords it watches itself; taking them here too would press twice.
  const bool watched = ui.tour && ui.tour->listener && ui.tour->listener->watched[*action];
  if (!key.repeat && !watched) (void)pressed(ui, *action, tx);
  return true;
}

veda::el::El view(const Ui& ui, const Kit& kit, const flow::Flow& flow, const Play& play, bool reduced_motion,
                  float hairline) {
  El page = column().key("try-it");
  layout::gap(page, 12);
  layout::center_items(page);
  layout::justify(page, flexgrid::content_align::CENTER);

  El heading = column().key("heading");
  heading.style.set_pad_bottom(8);
  layout::center_items(heading);
  layout::justify(heading, flexgrid::content_align::CENTER);
  heading.push_child(view::title_block(kit, "Try it", std::nullopt));
  page.push_child(std::move(heading));

  page.push_child(velloran_stage::stage(ui.app_catalog, kit, play.demo, reduced_motion, hairline)
                      .focusable(true)
                      .focus_ring(kit.palette.border_focus, 2, 3)
                      .on_physical_input<Ui>(on_input));
  page.push_child(prompt::card(ui, kit, play, reduced_motion, hairline));

  El options = El().key("options");
  layout::width(options, 464);
  options.style.set_min_height(flexgrid::Dim::length(28));
  layout::pad_x(options, 16);
  layout::center_items(options);
  const sc::Shortcuts shortcuts = ui.doc.shortcuts();
  if (shortcuts.defaults) {
    El modifier = El().key("modifier");
    layout::gap(modifier, 8);
    layout::center_items(modifier);
    modifier.push_child(text_el("Modifier", kit.body, kit.palette.text_muted, "label"));
    modifier.push_child(
        veda_kit::controls::segmented::SegmentedControl::make(modifier_labels())
            .label("Base modifier")
            .selected(modifier_segment(shortcuts.modifier))
            .width(veda_kit::controls::segmented::SegmentWidth::fixed(232))
            .on_pick<Ui>([](Ui& u, std::size_t i, veda::el::tx::Tx& tx) {
              if (i >= MODIFIERS.size()) return;
              panes::shortcuts::set_modifier(u, MODIFIERS[i]);
              if (!u.in_playground && u.tour && u.tour->flow.step == flow::Step::Try) listen_on_try_it(u, flow::Step::Try);
              tx.focus("demo-stage", false);
            })
            .build(kit)
            .key("picker"));
    options.push_child(std::move(modifier));
  }
  El space = El().key("space");
  layout::flex(space, 1, 1);
  options.push_child(std::move(space));
  auto login = veda_kit::controls::checkbox::Checkbox::make(flow.launch_at_login).label("Launch at login");
  if (ui.snapshot) {
    using L = velloran::app::bridge::UiLaunchAtLogin;
    if (ui.snapshot->launch_at_login.get_if<L::RequiresApproval>()) {
      login = std::move(login).description("Approve Velloran in System Settings › General › Login Items.");
    } else if (const auto* e = ui.snapshot->launch_at_login.get_if<L::Error>()) {
      login = std::move(login).description(e->text);
    }
  }
  login.acts.press_tx<Ui>([](Ui& u, veda::el::tx::Tx& tx) {
    view::advance(u, flow::Event::of(flow::Event::Kind::ToggleLaunchAtLogin), tx);
    tx.focus("demo-stage", false);
  });
  options.push_child(std::move(login).build(kit).key("try-login"));
  page.push_child(std::move(options));

  // The arrangement went out but its rules did not: say so here, where the user is.
  if (ui.tour && ui.tour->rule_error) {
    El note = text_el(*ui.tour->rule_error, kit.caption, kit.palette.warning.fg, "rule-error").wrap();
    layout::width(note, 464);
    page.push_child(std::move(note));
  }
  return page;
}

}  // namespace velloran_agent::onboarding::try_it
