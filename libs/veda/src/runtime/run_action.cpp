// Action dispatch: each queued action finds its element again by key path, runs its handler
// in a transaction of its own and folds that transaction into the frame's effects. Kinds whose
// routing belongs elsewhere (keys, file dialogs) keep their plain routing here until then.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/clipboard/content.hpp>
#include <veda/runtime/selection/click_units.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/runtime/interaction/watchdog.hpp>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "input/paste_route.hpp"

namespace veda::runtime {
namespace {

namespace act = input::action;
using DragPhase = el::handlers::Phase;

// The telemetry name of a timed action and whether its target is the action's own path.
struct Naming {
  std::string_view handler;
  std::uint8_t kind = 0;  // 1 hover, 2 drag or scroll, 3 press or key
};

std::optional<Naming> ra_naming(const RuntimeCore& core, const act::Action& a) {
  const auto focused_input = [&] {
    const auto& f = core.keyboard.focus.focus;
    if (!f.focused || !f.path) return false;
    const auto i = core.tree.index_of_path(*f.path);
    return i && core.tree.nodes[*i].input;
  };
  switch (a.tag()) {
    case 1:
    case 27: return Naming{focused_input() ? "key_edit" : "key", 3};
    case 4: return Naming{"dismiss", 3};
    case 5: return Naming{"on_pointer_move", 1};
    case 6: return Naming{"on_hover", 1};
    case 7: return Naming{"on_hover_change", 1};
    case 16: return Naming{"on_press", 3};
    case 17: return Naming{"on_double_press", 3};
    case 18: return Naming{"on_middle_press", 3};
    case 19: return Naming{"on_link", 3};
    case 20: return Naming{"on_link_secondary", 3};
    case 21: return Naming{"on_secondary_press", 3};
    case 22:
    case 23: return Naming{"on_drag", 2};
    case 24: return Naming{"on_drag_start", 2};
    case 25: return Naming{"on_drag_end", 2};
    case 26: return Naming{"on_drop_files", 3};
    case 28: return Naming{"on_key_up", 3};
    case 29: return Naming{"on_wheel", 2};
    case 30: return Naming{"gesture", 2};
    case 31:
    case 32: return Naming{"key_edit", 3};
    case 33: return Naming{"paste", 3};
    default: return std::nullopt;
  }
}

// The path of the element an interaction is named after: the one the action targets; none for
// the window.
const std::string* ra_control(const RuntimeCore& core, const act::Action& a) {
  const std::uint8_t tag = a.tag();
  if (tag == 1 || tag == 27 || tag == 28 || tag == 31 || tag == 32 || tag == 33) {
    const auto& f = core.keyboard.focus.focus;
    return f.focused && f.path ? &*f.path : nullptr;
  }
  if (tag == 29) {
    const auto& paths = std::get<act::Wheel>(a.v).paths;
    return paths.empty() ? nullptr : &paths.front();
  }
  if (tag == 30) {
    const auto& paths = std::get<act::Gesture>(a.v).paths;
    return paths.empty() ? nullptr : &paths.front();
  }
  return tag == 26 ? nullptr : a.path();
}

// Whether a key is typing, which needs no text laid out first.
bool ra_typing(const dudo_veru::keys::KeyEvent& e) {
  using K = dudo_veru::keys::Key;
  if (std::holds_alternative<K::ModifierKey>(e.key.v)) return true;
  const bool plain = std::holds_alternative<K::Text>(e.key.v) || std::holds_alternative<K::Backspace>(e.key.v) ||
                     std::holds_alternative<K::Delete>(e.key.v);
  return plain && !e.mods.cmd && !e.mods.alt && !e.mods.ctrl;
}

bool ra_needs_text(const act::Action& a) {
  switch (a.tag()) {
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 24: return true;
    case 27: return !ra_typing(std::get<act::Key>(a.v).key);
    default: return false;
  }
}

// Sets the first motion flag: the level becomes 3 above 2, else 2.
void ra_first_motion_flag(el::Tx& tx) { tx.commit_mode = tx.commit_mode > 2 ? 3 : 2; }

// A press or drag step of a text input moves its editor's selection by the click's unit.
void ra_input_click(RuntimeCore& core, driver::AppDriver& driver, std::size_t i, selection::click::Step step, float x,
                    float y) {
  namespace click = selection::click;
  using selection::selectable::phase::SelectUnit;
  const Node& n = core.tree.nodes[i];
  if (!n.input->on_edit || !n.text_layout) return;
  dudo_veru::TextEdit* edit = (*n.input->on_edit)(driver.states());
  const auto point = click::input_text_point(core, i, x, y);
  if (!edit || !point) return;
  const auto h = click::hit(*edit, n.text_layout->flow(), n.input->single_line, (*point)[0], (*point)[1], core.scale);
  auto& state = core.text_input.click;
  if (step.kind <= 1) {
    edit->line_mode = n.input->single_line ? dudo_veru::LineMode::Single : dudo_veru::LineMode::Multi;
    if ((core.keyboard_options.held_modifiers & 1) != 0) {
      state.unit = SelectUnit::Char;
      state.unit_start = state.unit_end = edit->caret;
      edit->set_selection(edit->caret, h.index);
      return;
    }
    state.unit = step.clicks >= 3 ? SelectUnit::Line : step.clicks == 2 ? SelectUnit::Word : SelectUnit::Char;
    const auto [s, e] = click::unit_at(*edit, h.index, state.unit);
    state.unit_start = s;
    state.unit_end = e;
    edit->set_selection(s, e);
    if (s == e) edit->upstream = h.affinity != 0;
    return;
  }
  const auto [s, e] = click::unit_at(*edit, h.index, state.unit);
  if (s < state.unit_start) edit->set_selection(state.unit_end, s);
  else edit->set_selection(state.unit_start, std::max<std::uint64_t>(state.unit_end, e));
}

std::string_view ra_phase(DragPhase p) {
  switch (p) {
    case DragPhase::Down: return "Down";
    case DragPhase::Move: return "Move";
    default: return "Up";
  }
}

}  // namespace

bool RuntimeCore::run_action(driver::AppDriver& driver, input::action::Queued& item, el::Tx& effects) {
  if (!tooling::interaction::gate::on()) return dispatch_action(driver, item.action, effects);
  const auto naming = ra_naming(*this, item.action);
  if (!naming) return dispatch_action(driver, item.action, effects);
  namespace ti = tooling::interaction;
  ti::Tracker& tracker = telemetry();
  const std::string* path = ra_control(*this, item.action);
  const std::optional<std::string_view> modal =
      modal_layers.layers.empty() ? std::nullopt : std::optional<std::string_view>(modal_layers.layers.back().key);
  const auto route = tracker.names.route(std::nullopt, modal);
  const auto control = path ? tracker.names.control(*path) : tracker.names.fixed("window");
  // An interaction already known to be slow is sampled early.
  if (!tracker.slow_signatures.empty() &&
      tracker.slow_signatures.contains(ti::rollup::signature(route.second, control.second, naming->handler)) &&
      ti::watchdog::watched())
    ti::watchdog::speed_up();
  const base::Instant started = telemetry_now();
  const bool result = dispatch_action(driver, item.action, effects);
  // Only an action that handled something takes part in an interaction.
  if (result) {
    ti::Note note{route.first, route.second, control.first, control.second, naming->handler, naming->kind};
    (void)tracker.handled(item.arrival, std::move(note), started, telemetry_now().saturating_since(started));
  }
  return result;
}

bool RuntimeCore::dispatch_action(driver::AppDriver& driver, input::action::Action& a, el::Tx& effects) {
  // 1. Presses, drags and non-typing keys see every paragraph laid out.
  if (estimated_text && ra_needs_text(a)) fill_text_within(-1, false);

  // 2. The action's own transaction.
  el::Tx tx = transaction(driver);
  const bool log = frame.trace_channels.has_value();
  bool result = true;
  bool ran_handler = false;

  // Step 4's lookup: the element by path and its handler set (the empty set without one).
  static const el::handler_set::Handlers NO_HANDLERS;
  const auto handlers_of = [&](const std::string& path) -> const el::handler_set::Handlers* {
    const auto i = node_index(path);
    if (!i) return nullptr;
    const Node& n = tree.nodes[*i];
    return n.handlers ? n.handlers.get() : &NO_HANDLERS;
  };
  // A missing element or handler drops the action: nothing is merged.
  const auto drop = [&] { return false; };
  // An event-log line, put together only while the log is on.
  const auto note = [&](std::initializer_list<std::string_view> parts) {
    if (!log) return;
    std::string line;
    for (const std::string_view part : parts) line += part;
    event_log::push(event_log, std::move(line));
  };

  switch (a.tag()) {
    case 0: {  // WindowFocus
      const bool focused = std::get<act::WindowFocus>(a.v).focused;
      if (!focused) keyboard.activation.reset();
      std::size_t root = 0;
      if (!tree.nodes.empty() && tree.nodes[0].key && *tree.nodes[0].key == "veda-frame") root = 1;
      if (root >= tree.nodes.size() || !tree.nodes[root].handlers || !tree.nodes[root].handlers->on_window_focus)
        return drop();
      const auto handler = tree.nodes[root].handlers->on_window_focus;
      (*handler)(driver.states(), focused, tx);
      ran_handler = true;
      break;
    }
    case 2: {  // Focus
      set_focus_entry(driver, std::get<act::Focus>(a.v).target, keyboard.focus.keyboard_visible, false, false);
      break;
    }
    case 3: {  // HoverFocus
      auto& target = std::get<act::HoverFocus>(a.v).target;
      auto& f = keyboard.focus.focus;
      if (target) {
        set_focus_entry(driver, target, keyboard.focus.keyboard_visible, false, false);
        f.flag = true;  // the focus came from hovering
        ra_first_motion_flag(tx);
      } else {
        const bool ring_shown = f.focused && keyboard.focus.keyboard_visible;
        if (f.focused && f.flag) set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
        result = ring_shown;
      }
      break;
    }
    case 4: {  // Dismiss
      const auto* h = handlers_of(std::get<act::Dismiss>(a.v).path);
      if (!h || !h->modal || !h->modal->dismiss) return drop();
      const auto handler = h->modal->dismiss;
      set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
      (*handler)(driver.states(), tx);
      ran_handler = true;
      break;
    }
    case 5: {  // PointerMove
      const auto& m = std::get<act::PointerMove>(a.v);
      const auto* h = handlers_of(m.path);
      if (!h) return drop();
      const auto handler = h->on_pointer_move_local ? h->on_pointer_move_local : h->on_pointer_move;
      if (!handler) return drop();
      el::handlers::PointerEvent e;
      e.values = {m.local[0], m.local[1], m.window[0], m.window[1]};
      (*handler)(driver.states(), e, tx);
      ran_handler = true;
      break;
    }
    case 6: {  // Hover
      const auto* h = handlers_of(std::get<act::Hover>(a.v).path);
      if (!h || !h->on_hover) return drop();
      const auto handler = h->on_hover;
      (*handler)(driver.states(), tx);
      ran_handler = true;
      break;
    }
    case 7: {  // HoverChange
      const auto& c = std::get<act::HoverChange>(a.v);
      input::capture::HoverHandler kept;
      auto& keeps = pointer.kept_hover_handlers;
      if (const auto it = std::find_if(keeps.begin(), keeps.end(), [&](const auto& e) { return e.first == c.path; });
          it != keeps.end()) {
        kept = std::move(it->second);
        keeps.erase(it);
      }
      const auto* h = handlers_of(c.path);
      const auto handler = h && h->on_hover_change ? h->on_hover_change : kept;
      if (!handler) return drop();
      (*handler)(driver.states(), c.hovered, tx);
      ran_handler = true;
      break;
    }
    case 8: {  // SelectionChange
      auto& c = std::get<act::SelectionChange>(a.v);
      const auto* h = handlers_of(c.path);
      if (!h || !h->on_selection_change) return drop();
      const auto handler = h->on_selection_change;
      const el::handler_set::SelectionNote selection{std::move(c.selection), c.had_selection, c.dragging};
      (*handler)(driver.states(), selection, tx);
      tx.select_marked = tx.select_request.has_value();
      ran_handler = true;
      break;
    }
    case 9:
    case 10: {  // AtBottom, AtBottomWithin
      const bool within = a.tag() == 10;
      const std::string& path = within ? std::get<act::AtBottomWithin>(a.v).path : std::get<act::AtBottom>(a.v).path;
      const bool at = within ? std::get<act::AtBottomWithin>(a.v).at_bottom : std::get<act::AtBottom>(a.v).at_bottom;
      const auto* h = handlers_of(path);
      if (!h) return drop();
      const auto handler = within ? (h->hold ? h->hold->handler : decltype(h->at_bottom){}) : h->at_bottom;
      if (!handler) return drop();
      result = (*handler)(driver.states(), at);
      ran_handler = true;
      break;
    }
    case 11: {  // VisibleRows
      const auto& r = std::get<act::VisibleRows>(a.v);
      const auto* h = handlers_of(r.path);
      if (!h || !h->on_visible_rows) return drop();
      const auto handler = h->on_visible_rows;
      result = (*handler)(driver.states(), static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.end));
      ran_handler = true;
      break;
    }
    case 12:
    case 14: {  // LayoutTx, DrawnLayoutTx
      const bool drawn = a.tag() == 14;
      const std::string& path = drawn ? std::get<act::DrawnLayoutTx>(a.v).path : std::get<act::LayoutTx>(a.v).path;
      const auto& r = drawn ? std::get<act::DrawnLayoutTx>(a.v).rect : std::get<act::LayoutTx>(a.v).rect;
      const auto* h = handlers_of(path);
      if (!h) return drop();
      const auto handler = drawn ? h->on_drawn_layout : h->on_layout;
      if (!handler) return drop();
      (*handler)(driver.states(), el::Rect4{r[0], r[1], r[2], r[3]}, tx);
      ran_handler = true;
      break;
    }
    case 13: {  // Layout
      const auto& l = std::get<act::Layout>(a.v);
      const auto* h = handlers_of(l.path);
      if (!h || !h->on_screen_rect) return drop();
      const auto handler = h->on_screen_rect;
      (*handler)(driver.states(), el::Rect4{l.rect[0], l.rect[1], l.rect[2], l.rect[3]});
      ran_handler = true;
      break;
    }
    case 15: {  // Visible
      const auto& v = std::get<act::Visible>(a.v);
      const auto* h = handlers_of(v.path);
      if (!h || !h->on_visible) return drop();
      const auto handler = h->on_visible;
      (*handler)(driver.states(), v.visible, tx);
      ran_handler = true;
      break;
    }
    case 16: {  // Press
      const auto& p = std::get<act::Press>(a.v);
      const auto* h = handlers_of(p.path);
      if (!h || !h->on_press) return drop();
      const auto handler = h->on_press;
      tx.pointer_button = static_cast<std::uint8_t>(p.button.kind);
      tx.pointer_button_number = p.button.other;
      tx.from_touch = p.from_touch;
      note({"press ", p.path});
      (*handler)(driver.states(), tx);
      ran_handler = true;
      break;
    }
    case 17:
    case 18: {  // DoublePress, MiddlePress
      const bool middle = a.tag() == 18;
      const std::string& path = middle ? std::get<act::MiddlePress>(a.v).path : std::get<act::DoublePress>(a.v).path;
      const auto* h = handlers_of(path);
      if (!h) return drop();
      const auto handler = middle ? h->on_middle_press : h->on_double_press;
      if (!handler) return drop();
      if (middle) tx.pointer_button = static_cast<std::uint8_t>(act::PointerButton::Kind::Middle);
      note({middle ? "middle press " : "double press ", path});
      (*handler)(driver.states(), tx);
      ran_handler = true;
      break;
    }
    case 19: {  // Link
      const auto& l = std::get<act::Link>(a.v);
      tx.pointer_button = static_cast<std::uint8_t>(l.button & 0xFFFFu);
      tx.pointer_button_number = static_cast<std::uint16_t>(l.button >> 16);
      if (!press_link(driver, l.path, l.link, tx)) return drop();
      ran_handler = true;
      break;
    }
    case 20: {  // LinkSecondary
      const auto& l = std::get<act::LinkSecondary>(a.v);
      tx.pointer_button = static_cast<std::uint8_t>(act::PointerButton::Kind::Secondary);
      if (!secondary_press_link(driver, l.path, l.link, tx, l.window[0], l.window[1])) return drop();
      ran_handler = true;
      break;
    }
    case 21: {  // SecondaryPress
      const auto& p = std::get<act::SecondaryPress>(a.v);
      const auto i = node_index(p.path);
      if (!i || !tree.nodes[*i].handlers || !tree.nodes[*i].handlers->on_secondary_press) return drop();
      if (const auto phase = scene.phase(tree.nodes[*i].id);
          phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving)
        return drop();
      const auto handler = tree.nodes[*i].handlers->on_secondary_press;
      el::handlers::PointerEvent e;
      e.values = p.point;
      note({"secondary press ", p.path});
      (*handler)(driver.states(), e, tx);
      ran_handler = true;
      break;
    }
    case 22:
    case 23: {  // Drag, DragRepeat
      const bool repeat = a.tag() == 23;
      auto& d = repeat ? std::get<act::DragRepeat>(a.v).drag : std::get<act::Drag>(a.v).drag;
      const std::string& path = repeat ? std::get<act::DragRepeat>(a.v).path : std::get<act::Drag>(a.v).path;
      const auto button = repeat ? std::get<act::DragRepeat>(a.v).button : std::get<act::Drag>(a.v).button;
      input::capture::DragHandler handler;
      if (d.phase == DragPhase::Up && d.cancelled) {
        auto& keeps = pointer.kept_drag_handlers;
        if (const auto it = std::find_if(keeps.begin(), keeps.end(), [&](const auto& e) { return e.first == path; });
            it != keeps.end()) {
          handler = std::move(it->second);
          keeps.erase(it);
        }
      } else if (const auto* h = handlers_of(path)) {
        handler = h->on_drag;
      }
      if (!handler) return drop();
      tx.pointer_button = static_cast<std::uint8_t>(button.kind);
      tx.pointer_button_number = button.other;
      tx.press_repeat_move = repeat;
      if (d.phase == DragPhase::Move) ra_first_motion_flag(tx);
      d.held = d.phase == DragPhase::Down ? 0.0f : pointer.drag_value;
      if (d.phase != DragPhase::Move) note({"drag ", ra_phase(d.phase), " ", path});
      (*handler)(driver.states(), d, tx);
      ran_handler = true;
      pointer.drag_value = d.held;
      if (const auto interval = std::exchange(tx.press_repeat, std::nullopt)) arm_press_repeat(path, *interval);
      break;
    }
    case 24: {  // DragStart
      const auto* h = handlers_of(std::get<act::DragStart>(a.v).path);
      if (!h || !h->on_drag_start) return drop();
      const auto handler = h->on_drag_start;
      (*handler)(driver.states(), tx);
      ran_handler = true;
      break;
    }
    case 25: {  // DragEnd
      const auto& e = std::get<act::DragEnd>(a.v);
      const auto* h = handlers_of(e.path);
      if (!h || !h->on_drag_end) return drop();
      const auto handler = h->on_drag_end;
      note({"drag-end ", drag_out::name(e.outcome), " ", e.path});
      (*handler)(driver.states(), e.outcome, tx);
      ran_handler = true;
      break;
    }
    case 1: {  // Physical: straight into the frame's effects; its own transaction is unused
      auto& p = std::get<act::Physical>(a.v);
      if (std::holds_alternative<::veda::input::physical_input::FocusLost>(p.input.v)) keyboard.activation.reset();
      bool taken = dispatch_physical(driver, p.input, std::move(p.fallback), p.key, effects);
      if (std::exchange(effects.local_only, false) && taken) {
        taken = false;
        ++local_changes;
        if (!frame.live_subscriptions.empty()) {
          if (frame.live.state != 0) frame.live.state = 2;
          frame.live.held = 1;
        }
      }
      return taken;
    }
    case 27: {  // Key
      const auto& k = std::get<act::Key>(a.v);
      // A repeat of the held activation key stops at a focus change.
      if (keyboard.held_gate(255, k.key.key, k.repeat)) return drop();
      if (std::holds_alternative<dudo_veru::keys::Key::ModifierKey>(k.key.key.v)) {
        result = !k.repeat && route_modifier(driver, k.key, tx);
        break;
      }
      note_key_down(driver, k.repeat);
      result = k.to_stage ? route_stage_key(driver, k.key, k.repeat, tx) : route_key(driver, k.key, k.repeat, tx);
      break;
    }
    case 28: {  // KeyUp
      result = route_key_up(driver, std::get<act::KeyUp>(a.v).key, tx);
      break;
    }
    case 35: {  // FileDialog
      const auto& fd = std::get<act::FileDialog>(a.v);
      run_file_dialog(driver.states(), fd.id, fd.answer, tx);
      ran_handler = true;
      break;
    }
    case 29: {  // Wheel
      result = run_wheel(driver.states(), std::get<act::Wheel>(a.v), tx);
      ran_handler = true;
      break;
    }
    case 30: {  // Gesture
      result = run_gesture(driver.states(), std::get<act::Gesture>(a.v), tx);
      ran_handler = result;
      break;
    }
    case 26: {  // Files
      result = run_files(driver, std::get<act::Files>(a.v), tx);
      ran_handler = result;
      break;
    }
    case 37: {  // FieldMenu
      const auto& m = std::get<act::FieldMenu>(a.v);
      field_menu(driver, m.path, m.click, tx, m.position[0], m.position[1]);
      break;
    }
    case 39: {  // A11y
      result = run_a11y(driver, std::get<act::A11y>(a.v), tx);
      break;
    }
    case 31: {  // Ime
      using dudo_veru::ime::Ime;
      const Ime& ime = std::get<act::Ime>(a.v).ime;
      const bool composition_event = ime.tag() <= 2;
      const el::input::InputSpec* field = focused_input();
      // State changes are the app's, and so are compositions it holds or that find no field.
      const bool to_app = !composition_event || (driver.has_on_ime() && app_composition.open()) || !field;
      const bool was_composing = field && composing(driver);
      const auto* preedit = std::get_if<Ime::Preedit>(&ime.v);
      const auto* commit_text = std::get_if<Ime::Commit>(&ime.v);
      if (to_app) {
        result = app_ime_event(driver, ime, tx);
      } else {
        if (!was_composing && preedit && preedit->text.view().empty()) return drop();
        result = with_focused_state_dyn(driver, run_once([&ime](States, dudo_veru::TextEdit& m, el::Tx&) {
                                          m.ime(ime);
                                          return EditResult::did(true);
                                        }),
                                        tx);
      }
      const bool counts = was_composing ? composition_event
                                        : (preedit && !preedit->text.view().empty()) ||
                                              (commit_text && !commit_text->text.view().empty());
      if (result && counts) ime_active = true;
      break;
    }
    case 32: {  // ImeCommit: a composition left open when the window lost key status
      if (driver.has_on_ime() && app_composition.open()) {
        dudo_veru::ime::Ime commit{dudo_veru::ime::Ime::Commit{std::move(*app_composition.text)}};
        app_composition.text.reset();
        result = app_ime_event(driver, commit, tx);
        break;
      }
      if (!focused_input() || !composing(driver)) return drop();
      bool committed = false;
      with_focused_state_dyn(driver, run_once([&committed](States, dudo_veru::TextEdit& m, el::Tx&) {
                               committed = m.finish_composition();
                               return EditResult::did(committed);
                             }),
                             tx);
      result = committed;
      break;
    }
    case 33: {  // Paste
      auto& p = std::get<act::Paste>(a.v);
      // A read made for another target than the current one is stale.
      if (p.target && *p.target != input::paste_route::current_target(*this)) return drop();
      const auto& c = p.content;
      bool took = false;
      if (const el::input::InputSpec* field = focused_input(); field && field->on_edit) {
        const auto own = field->on_paste;
        with_focused_state_dyn(driver, run_once([&](States s, dudo_veru::TextEdit& m, el::Tx& t) {
                                 if (own && (*own)(s, c, t)) {
                                   took = true;
                                 } else if (!c.html || !m.rich || m.secure) {
                                   // Plain text only; an empty paste still replaces the selection.
                                   if (!c.text.view().empty() || (!c.html && !c.rtf && !c.image && c.files.empty())) {
                                     m.paste(c.text.view());
                                     took = true;
                                   }
                                 } else {
                                   if (c.rich)
                                     m.paste_rich(c.html->view(), c.text.view(), false);
                                   else
                                     m.paste_html(c.html->view(), c.text.view());
                                   took = true;
                                 }
                                 return EditResult::did(took);
                               }),
                               tx);
      }
      if (took) {
        note({"paste field"});
        break;
      }
      const el::PasteFn* h = app_paste_handler();
      if (!h) return drop();
      const auto handler = h->handler;
      (*handler)(driver.states(), c, tx);
      ran_handler = true;
      note({"paste window"});
      break;
    }
    case 34: {  // ClipboardRead: the answer goes to the read that asked, once
      auto& r = std::get<act::ClipboardRead>(a.v);
      auto& reads = latched.clipboard_reads;
      const auto it = std::find_if(reads.begin(), reads.end(), [&](const auto& e) { return e.first == r.request; });
      if (it == reads.end()) return drop();
      const auto callback = std::move(it->second);
      reads.erase(it);
      if (callback) (*callback)(driver.states(), r.content, tx);
      ran_handler = true;
      break;
    }
    case 36: {  // InputDrag: one step of the input's click queue; its editor steps come later
      const auto& d = std::get<act::InputDrag>(a.v);
      auto& steps = text_input.click.steps;
      if (steps.empty() || steps.front().first != d.path) return drop();
      const auto step = steps.front().second;
      steps.pop_front();
      const auto i = node_index(d.path);
      if (!i || !tree.nodes[*i].input) break;
      if (step.kind <= 1) {
        set_focus_entry(driver, d.path, keyboard.focus.keyboard_visible, false, false);
        ra_first_motion_flag(tx);
      }
      if (step.kind > 2) break;  // cancelled
      ra_input_click(*this, driver, *i, step, d.x, d.y);
      break;
    }
    case 38: {  // Blur
      if (keyboard.focus.focus.focused)
        set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
      break;
    }
    default:
      unrouted.push_back(a.tag());
      return drop();
  }

  // 5. Handlers of any app state change only what is local to them.
  const bool local = std::exchange(tx.local_only, false) && ran_handler;
  if (local) {
    tx.commit_mode = 0;
    tx.press_hold = false;
    tx.transition_request.reset();
    tx.timer_request.reset();
  }
  // 6. Merge.
  input::action::merge(effects, tx);
  if (local && result) {
    result = false;
    ++local_changes;
    if (!frame.live_subscriptions.empty()) {
      if (frame.live.state != 0) frame.live.state = 2;
      frame.live.held = 1;
    }
  }
  return result;
}

}  // namespace veda::runtime

namespace veda::runtime::input::paste_route {

action::PasteTarget current_target(const RuntimeCore& core) {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused || !f.path) return {};
  const auto i = core.node_index(*f.path);
  if (!i || !core.tree.nodes[*i].input || !core.tree.nodes[*i].input->on_edit) return {};
  return action::PasteTarget{f.path};
}

std::optional<std::size_t> app_root(const RuntimeCore& core) {
  const auto& nodes = core.tree.nodes;
  if (core.keyboard.modal) return core.keyboard.modal->root;
  if (nodes.empty()) return std::nullopt;
  if (nodes[0].key && *nodes[0].key == "veda-frame" && nodes.size() > 1) return 1;
  return 0;
}

}  // namespace veda::runtime::input::paste_route
