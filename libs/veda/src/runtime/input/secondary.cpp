// The secondary button: a link's secondary action, the element's own handler, a text field's
// context menu or the selection menu; and the drawn title bar's press logic.
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/titlebar.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/clipboard/content.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/labels.hpp>

#include <cmath>

namespace veda::runtime::input::titlebar {

void Titlebar::act(const Event& e) {
  const auto press = [&](bool moves) {
    if ((state & RECORDED) != 0 && e.time - time <= e.interval && std::fabs(e.x - x) <= 4.0f &&
        std::fabs(e.y - y) <= 4.0f) {
      result = 1;
      state &= static_cast<std::uint8_t>(~RECORDED);
      return;
    }
    state |= RECORDED;
    time = e.time;
    x = e.x;
    y = e.y;
    if (moves) result = 0;
  };
  switch (e.kind) {
    case 0: press(true); break;
    // Inside the native band a double click counts, but a single press never moves the window.
    case 1:
      if (e.flag) press(false);
      break;
    case 2:
      if (e.flag) state &= static_cast<std::uint8_t>(~SECONDARY);
      else state |= SECONDARY;
      break;
    case 3: state &= static_cast<std::uint8_t>(~SECONDARY); break;
    default: state = 0; break;
  }
}

}  // namespace veda::runtime::input::titlebar

namespace veda::runtime {
namespace {

namespace act = input::action;
using Button = ::veda::input::canvas_input::PointerButton;
namespace as = input::autoscroll;

const el::handler_set::Handlers* sc_handlers(const Node& n) { return n.handlers ? n.handlers.get() : nullptr; }

bool sc_live(const RuntimeCore& core, std::size_t i) {
  return core.tree.nodes[i].hidden == 0 && !core.subtree_exiting(i) &&
         (!core.keyboard.modal || (i < core.keyboard.modal->mask.size() && core.keyboard.modal->mask[i]));
}

bool sc_editable(const Node& n) { return n.input && n.input->on_edit; }

}  // namespace

bool RuntimeCore::titlebar_element(std::size_t i) const {
  const Node& n = tree.nodes[i];
  if (n.title_bar == 0 || n.input) return false;
  const auto* h = sc_handlers(n);
  return !h || !(h->on_press || h->on_double_press || h->on_drag || h->drag_out_source);
}

std::optional<std::string> RuntimeCore::secondary_target(float x, float y) const {
  // 1.
  std::optional<std::size_t> top;
  for (auto it = hit.targets.rbegin(); it != hit.targets.rend() && !top; ++it)
    if (hit_contains_turned(it->node, it->box, x, y))
      if (const auto i = tree.index.get(it->node); i && *i < tree.nodes.size()) top = i;
  if (!top) return std::nullopt;
  // 2.
  std::optional<std::size_t> candidate;
  for (std::optional<std::size_t> at = top; at; at = tree.nodes[*at].parent) {
    if (!sc_live(*this, *at)) break;
    const Node& n = tree.nodes[*at];
    const auto* h = sc_handlers(n);
    if ((h && h->on_secondary_press) || link_at(*at, x, y) || sc_editable(n)) {
      candidate = at;
      break;
    }
    if (!candidate && is_selectable(*at)) candidate = at;
  }
  // 3.
  if (!candidate) return std::nullopt;
  return tree.nodes[*candidate].path;
}

void RuntimeCore::tint_down(Button button, float x, float y) {
  if (const auto* h = pointer.press.held(); h && h->button.kind == Button::Kind::Primary) return;
  const auto target = primary_target(x, y);
  if (target && sc_live(*this, *target)) pointer.tint = std::pair{tree.nodes[*target].path, button};
  else pointer.tint.reset();
}

void RuntimeCore::secondary_down(float x, float y) {
  // 1.
  pointer.pointer = std::array<float, 2>{x, y};
  const auto [consumed, effects] = pointer.autoscroll_step(as::Event{as::Event::Hold{Button{Button::Kind::Secondary}}});
  carry_autoscroll(effects);
  if (consumed) return;
  // 2.
  tint_down(Button{Button::Kind::Secondary}, x, y);
  if (pointer.hold != 2) pointer.hold = layout_moving() ? 2 : 0;
  dismiss_help();
  // 3.
  const auto target = secondary_target(x, y);
  pointer.secondary.reset();
  std::optional<std::size_t> node;
  if (target) {
    node = tree.index_of_path(*target);
    input::capture::Secondary s;
    s.path = *target;
    if (node)
      if (const auto link = link_at(*node, x, y)) {
        s.on_link = true;
        s.link = *link;
      }
    pointer.secondary = std::move(s);
  }
  // 4.
  bool on_title = false;
  if (!target)
    if (const auto p = primary_target(x, y)) on_title = titlebar_element(*p);
  titlebar.act({2, on_title, clock, x, y, host.double_click_interval});
  // 5.
  if (full_keyboard_access && node)
    for (std::optional<std::size_t> at = node; at; at = tree.nodes[*at].parent)
      if (can_focus(*at)) {
        if (!tree.nodes[*at].input) frame.actions.push(act::Action{act::Focus{tree.nodes[*at].path}});
        break;
      }
}

void RuntimeCore::secondary_up(float x, float y) {
  // 1.
  pointer.pointer = std::array<float, 2>{x, y};
  if (pointer.tint && pointer.tint->second.kind == Button::Kind::Secondary) pointer.tint.reset();
  const auto [consumed, effects] =
      pointer.autoscroll_step(as::Event{as::Event::Release{Button{Button::Kind::Secondary}}});
  carry_autoscroll(effects);
  // 2.
  if (!consumed && (titlebar.state & input::titlebar::Titlebar::SECONDARY) == 0) {
    const auto p = primary_target(x, y);
    titlebar.act({3, p && titlebar_element(*p), clock, x, y, host.double_click_interval});
  }
  // 3.-4.
  const auto taken = std::exchange(pointer.secondary, std::nullopt);
  const auto leave = [&] {
    // 8.
    const bool inside = 0 <= x && x < viewport[0] && 0 <= y && y < viewport[1];
    if (!pointer.press.held() && !pointer.tint && !pointer.secondary && ((taken && taken->outside) || !inside))
      pointer_leave();
  };
  if (!taken || secondary_target(x, y) != taken->path) return leave();
  const std::string& path = taken->path;
  const auto i = tree.index_of_path(path);
  if (!i) return leave();
  const Node& n = tree.nodes[*i];
  const auto* h = sc_handlers(n);
  // 5.
  if (const auto link = link_at(*i, x, y); link || taken->on_link) {
    if (link && taken->on_link && taken->link == *link)
      frame.actions.push(act::Action{act::LinkSecondary{path, *link, {x, y}}});
    return leave();
  }
  // 6.
  if (sc_live(*this, *i) && is_selectable(*i) && !(h && h->on_secondary_press))
    if (const auto at = text_index_at(*i, x, y)) {
      bool inside = false;
      for (const auto& [node, start, end] : selection_ranges())
        if (node == *i && start <= *at && *at < end) inside = true;
      if (!inside) {
        namespace phase = selection::selectable::phase;
        const auto [ws, we] = unit_in(*i, *at, phase::SelectUnit::Word);
        phase::Selection sel;
        sel.anchor_path = path;
        sel.anchor_text = std::string(content_of(*i));
        sel.anchor = ws;
        sel.focus = we;
        sel.unit_start = ws;
        sel.unit_end = we;
        select_step(phase::Event{phase::Event::Set{std::move(sel)}});
        pointer.press_run = {};
      }
      const auto text = copy_text();
      const auto html = text ? copy_html() : std::nullopt;
      popup_menu::PopupItem copy;
      copy.id = "copy";
      copy.title = labels::label(labels::Label::of(labels::Label::Kind::Copy));
      copy.shortcut_key = 'c';
      copy.shortcut_mods = 1;  // the command key
      copy.enabled = text && !text->empty();
      input::popup::Pending menu;
      menu.request.menu.entries.push_back(popup_menu::Entry{std::move(copy)});
      menu.request.anchor_point = {x, y};
      menu.request.callback = el::Fn<void(States, const std::optional<std::string>&, el::Tx&)>::make(
          [text, html](States, const std::optional<std::string>& pick, el::Tx& tx) {
            if (pick != "copy" || !text) return;
            auto c = clipboard::ClipboardContent::make(std::string_view(*text));
            tx.copy = html ? std::move(c).with_html(*html) : std::move(c);
          });
      popups.push_back(std::move(menu));
      if (frame.trace_channels) event_log::push(event_log, "selection menu " + path);
      return leave();
    }
  // 7.
  if (!queue_field_menu(path, x, y)) {
    const auto e = pointer_event(*i, x, y);
    frame.actions.push(act::Action{act::SecondaryPress{path, {e.values[0], e.values[1], x, y}}});
  }
  leave();
}

bool RuntimeCore::queue_field_menu(std::string_view path, float x, float y) {
  const auto i = live(path);
  if (!i) return false;
  const Node& n = tree.nodes[*i];
  const auto* h = sc_handlers(n);
  if ((h && h->on_secondary_press) || !sc_editable(n)) return false;
  frame.actions.push(act::Action{act::FieldMenu{std::string(path), {x, y}, std::array<float, 2>{x, y}}});
  return true;
}

}  // namespace veda::runtime
