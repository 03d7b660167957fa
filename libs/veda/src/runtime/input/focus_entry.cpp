// The one entry of focus changes: it commits a composition the old focus leaves, hands the
// change to the text-input models and steps the focus record. Selection joins it later.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/help_step.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/el/states.hpp>
#include <dudo_veru/text_edit.hpp>

#include <type_traits>

namespace veda::runtime::input::focus_machine {

bool FocusState::step(FocusEvent event) {
  using namespace event;
  Focus& f = focus;
  if (auto* m = std::get_if<Move>(&event)) {
    keyboard_visible = m->ring;
    if (!m->keep_activation) activation_repaint = m->ring && m->target.has_value();
    if (m->target) {
      if (f.focused && f.path == m->target) {
        f.anchor.reset();
        return false;
      }
      f = Focus{true, false, std::nullopt, std::move(m->target)};
      return true;
    }
    if (!f.focused) return false;
    // Tab continues after the element that lost focus unless an anchor was set.
    if (!f.anchor) f.anchor = f.path;
    f.focused = false;
    f.flag = true;
    return true;
  }
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, HoverHeld>) {
          if (f.focused) f.flag = e.held;
        } else if constexpr (std::is_same_v<E, Keyboard>) {
          keyboard_visible = true;
        } else if constexpr (std::is_same_v<E, WindowActivated>) {
          activation_repaint = false;
        } else if constexpr (std::is_same_v<E, Pointer>) {
          keyboard_visible = false;
        } else if constexpr (std::is_same_v<E, Anchor>) {
          f.anchor = std::move(e.path);
        } else if constexpr (std::is_same_v<E, ForgetRestorable>) {
          if (!f.focused) f.flag = false;
        } else if constexpr (std::is_same_v<E, ForgetLast>) {
          if (!f.focused) f.path.reset();
        }
      },
      event);
  return false;
}

void FocusState::remember_scope(std::string scope, std::string element) {
  auto& m = scope_memory;
  if (!m.empty() && m.front().first == scope && m.front().second == element) return;
  std::erase_if(m, [&](const auto& p) { return p.first == scope; });
  m.insert(m.begin(), {std::move(scope), std::move(element)});
  if (m.size() > SCOPE_MEMORY) m.resize(SCOPE_MEMORY);
}

std::optional<std::string_view> FocusState::scope_memory_of(std::string_view scope) const {
  for (const auto& [s, e] : scope_memory)
    if (s == scope) return e;
  return std::nullopt;
}

void FocusState::put_back(Focus record) {
  if (focus.focused) return;
  focus = std::move(record);
}

}  // namespace veda::runtime::input::focus_machine

namespace veda::runtime::input::focus {

bool sync_input_focus(el::input::InputSpec& spec, states::States states, bool focused) {
  dudo_veru::TextEdit* model = spec.on_edit ? (*spec.on_edit)(states) : nullptr;
  if (!model) {
    if (spec.edit) spec.edit->focused = focused;
    return false;
  }
  model->line_mode = spec.single_line ? dudo_veru::LineMode::Single : dudo_veru::LineMode::Multi;
  bool changed = false;
  if (spec.secure && !model->secure) {
    model->set_secure(true);
    changed = true;
  }
  if (model->focused != focused) {
    model->focused = focused;
    if (!focused) model->cancel_composition();
    model->break_history_group();
    changed = true;
  } else if (!focused && model->is_composing()) {
    model->cancel_composition();
    model->break_history_group();
    changed = true;
  }
  // Painting and accessibility read the snapshot.
  spec.edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(*model);
  return changed;
}

}  // namespace veda::runtime::input::focus_machine

namespace veda::runtime::selection::click {

void InputClick::on_focus_change(const std::optional<std::string>& path) {
  if (pressed && pressed != path) pressed.reset();
  if (const auto* at = std::get_if<std::string>(&dragging); at && *at != path) {
    dragging = NoTarget{};
    for (auto& step : steps) step.second.kind = 3;
  }
}

}  // namespace veda::runtime::selection::click

namespace veda::runtime {

bool RuntimeCore::set_focus_entry(driver::AppDriver& driver, std::optional<std::string> target, bool ring,
                                  bool keep_activation, bool sync_composing) {
  auto& record = keyboard.focus;
  const auto& f = record.focus;
  // 1. A field click that belongs elsewhere ends.
  text_input.click.on_focus_change(target);
  // 2. Whether focus moves at all.
  const bool changes = target ? !(f.focused && f.path == target) : f.focused;
  const std::optional<std::string> old = f.focused ? f.path : std::nullopt;
  // 3. A composition the old focus leaves behind is committed, not lost, through the field's
  // own edit road so its change handler hears the text.
  bool changed = false;
  if (changes && old)
    if (const auto* spec = focused_input(); spec && spec->on_edit)
      if (const dudo_veru::TextEdit* model = (*spec->on_edit)(driver.states()); model && model->is_composing()) {
        el::Tx commit_tx = transaction(driver);
        bool finished = false;
        with_focused_state_dyn(driver, run_once([&](States, dudo_veru::TextEdit& edit, el::Tx&) {
                                 finished = edit.is_composing() && edit.finish_composition();
                                 return EditResult::did(finished);
                               }),
                               commit_tx);
        run_pick_reads(driver, driver.states(), commit_tx);
        latch_after_picks(driver, driver.states(), commit_tx);
        input::action::merge(frame.pending, commit_tx);
        if (finished) {
          changed = true;
          ime_reset_requested = true;
        }
      }
  // 4. A selection elsewhere goes when focus moves by keyboard or into a field.
  if (changes && target)
    if (const auto* s = selection::selectable::phase::selection_of(text_input.phase); s && s->anchor_path != *target) {
      const auto i = live_index(*target);
      if (ring || (i && tree.nodes[*i].input) || detached_inputs.contains(*target)) select_step(selection::selectable::phase::Event{selection::selectable::phase::Event::Clear{}});
    }
  // 5. The element losing focus hears it through its raw-key handler.
  if (changes && old) {
    el::Tx lost = transaction(driver);
    changed |= offer_physical(driver, ::veda::input::PhysicalInput{::veda::input::physical_input::FocusLost{}}, lost);
    run_pick_reads(driver, driver.states(), lost);
    latch_after_picks(driver, driver.states(), lost);
    input::action::merge(frame.pending, lost);
  }
  // 6.
  const bool was_visible = record.keyboard_visible;
  const bool was_indicated = record.keyboard_visible || (f.focused && f.flag);
  // 7. The text inputs that lose or gain focus hear of it, mounted ones first, then those
  // whose rows are not mounted.
  const auto sync = [&](std::string_view path, el::input::InputSpec& spec, bool composing) {
    const bool is_target = target && path == *target;
    const bool is_old = changes && old && path == *old;
    if (is_target || is_old || (sync_composing && composing))
      changed |= input::focus::sync_input_focus(spec, driver.states(), is_target);
  };
  for (Node& n : tree.nodes)
    if (n.input) sync(n.path, *n.input, n.input->edit && n.input->edit->is_composing());
  for (auto& [path, spec] : detached_inputs) {
    const dudo_veru::TextEdit* model = spec->on_edit ? (*spec->on_edit)(driver.states()) : spec->edit.get();
    sync(path, *spec, model && model->is_composing());
  }
  // 8.-9.
  const bool moved = record.step(input::focus_machine::event::Move{std::move(target), ring, keep_activation});
  if (moved) {
    ime_reset_requested = true;
    text_input.focused_link.reset();
  }
  // 10. Focus inside a landmark is remembered for landmark cycling.
  if (f.focused && f.path)
    if (const auto i = tree.index_of_path(*f.path))
      if (const auto mark = input::focus::landmark_of(tree.nodes, *i))
        record.remember_scope(tree.nodes[*mark].path, *f.path);
  // 11. An attached playground follows focus onto and off its side slots.
  sync_side_focus(driver);
  // 12. Interaction looks follow the focus.
  const bool indicated = record.keyboard_visible || (f.focused && f.flag);
  if ((moved || was_visible != record.keyboard_visible || was_indicated != indicated) && tree.summary.focus_extra != 0)
    changed |= update_interaction(2);
  return changed;
}

bool RuntimeCore::focus_ring_visible(std::size_t index) const {
  const auto& nodes = tree.nodes;
  if (all_rings) {
    for (std::optional<std::size_t> at = index; at; at = nodes.at(*at).parent)
      if (can_focus(*at)) return true;
    return false;
  }
  const auto& f = keyboard.focus;
  if (!f.keyboard_visible || !f.focus.focused || !f.focus.path) return false;
  for (std::optional<std::size_t> at = index; at; at = nodes.at(*at).parent) {
    const Node& n = nodes[*at];
    if (n.path == *f.focus.path) return true;
    if ((n.focus && n.focus->focusable) || control_focusable(*at)) return false;
  }
  return false;
}

std::optional<std::size_t> RuntimeCore::default_ring_owner() const {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  const auto i = tree.index_of_path(*f.path);
  if (!i) return std::nullopt;
  const Node& n = tree.nodes[*i];
  // 1. Fields and highlighted elements show focus their own way.
  if (n.input || (n.focus && n.focus->highlight)) return std::nullopt;
  // 2. So do the members of lists, trees, grids and menus.
  if (const auto group = focus_group(*i)) {
    const std::string_view role = tree.nodes[*group].role;
    if (role == "list" || role == "tree" || role == "grid" || role == "menu" || role == "listbox") return std::nullopt;
  }
  // 3. An element that draws its own ring, or none, for this focus takes its place.
  for (std::size_t j = 0; j < tree.nodes.size(); ++j) {
    const Node& m = tree.nodes[j];
    if (m.focus && (m.focus->ring_target || m.focus->ring_within || m.focus->no_ring) && focus_ring_visible(j))
      return std::nullopt;
  }
  return i;
}

void RuntimeCore::dismiss_help() {
  auto& help = pointer.help;
  const auto tag = help.tag();
  if (tag < 2) return;
  // Input hides the tip and keeps it hidden while the pointer stays on its element; a styled
  // tip fades out.
  const auto& style = pointer.tip_style;
  const bool animate = style && style->fade_out > 0 && !reduced_motion;
  const double delay = style && style->own_delay ? style->delay : pointer.help_delay;
  if (const auto wait = pointer.step_help(input::help::Interrupt{}, animate, delay, style ? style->grace : 0, clock))
    frame.add_wake(clock + *wait);
}

}  // namespace veda::runtime
