// Routing of queued actions to element handlers. This is the minimal routing: presses,
// hovers, pointer moves, drags, keys, focus and file-dialog answers; other kinds are listed
// as unrouted.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>

#include <algorithm>

namespace veda::runtime {

bool RuntimeCore::run_action(driver::AppDriver& driver, input::action::Queued& item, el::Tx& tx) {
  namespace act = input::action;
  const act::Action& a = item.action;
  const Node* target = nullptr;
  if (const std::string* path = a.path())
    if (auto i = tree.index_of_path(*path)) target = &tree.nodes[*i];
  const el::handler_set::Handlers* h = target && target->handlers ? target->handlers.get() : nullptr;
  States states = driver.states();
  tx.now = clock;
  bool ran = false;
  if (const auto* p = std::get_if<act::Press>(&a.v)) {
    if (h && h->on_press) {
      tx.pointer_button = static_cast<std::uint8_t>(p->button.kind);
      tx.from_touch = p->from_touch;
      (*h->on_press)(states, tx);
      ran = true;
    } else if (target && target->input) {
      keyboard.focus.focus = {true, false, std::nullopt, target->path};
      ran = true;
    }
  } else if (std::get_if<act::DoublePress>(&a.v)) {
    if (h && h->on_double_press) (*h->on_double_press)(states, tx), ran = true;
  } else if (const auto* c = std::get_if<act::HoverChange>(&a.v)) {
    if (h && h->on_hover_change) (*h->on_hover_change)(states, c->hovered, tx), ran = true;
  } else if (const auto* m = std::get_if<act::PointerMove>(&a.v)) {
    if (h && h->on_pointer_move) {
      el::handlers::PointerEvent e;
      e.values = {m->local[0], m->local[1], m->window[0], m->window[1]};
      (*h->on_pointer_move)(states, e, tx);
      ran = true;
    }
  } else if (const auto* d = std::get_if<act::Drag>(&a.v)) {
    if (h && h->on_drag) {
      el::handlers::Drag drag = d->drag;
      (*h->on_drag)(states, drag, tx);
      ran = true;
    }
  } else if (const auto* k = std::get_if<act::Key>(&a.v)) {
    ran = driver.on_key(k->key, k->key.mods);
  } else if (const auto* f = std::get_if<act::WindowFocus>(&a.v)) {
    driver.on_focus(f->focused);
    ran = driver.has_on_focus();
  } else if (const auto* fo = std::get_if<act::Focus>(&a.v)) {
    keyboard.focus.focus = {fo->target.has_value(), false, std::nullopt, fo->target};
    ran = true;
  } else if (const auto* fd = std::get_if<act::FileDialog>(&a.v)) {
    // The answer goes to the callback its request left, once.
    auto& callbacks = latched.file_dialog_callbacks;
    const auto it =
        std::find_if(callbacks.begin(), callbacks.end(), [&](const auto& entry) { return entry.first == fd->id; });
    if (it != callbacks.end()) {
      const latch::FileDialogFn callback = std::move(it->second);
      callbacks.erase(it);
      if (callback) (*callback)(states, fd->answer, tx);
      ran = true;
    }
  } else if (const auto* w = std::get_if<act::Wheel>(&a.v)) {
    // Scrolling is the runtime's own: only a wheel handler that takes the event rebuilds.
    wheel_event(w->paths, w->event, w->phased, states, tx);
    return true;
  } else if (std::get_if<act::Blur>(&a.v)) {
    keyboard.focus.focus.focused = false;
    ran = true;
  } else {
    unrouted.push_back(a.tag());
  }
  // A handler may have changed the state.
  if (ran) commit.rebuild = true;
  return ran;
}

}  // namespace veda::runtime
