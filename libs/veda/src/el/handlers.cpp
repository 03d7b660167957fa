#include <veda/el/handlers.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>

#include <array>
#include <unordered_set>

namespace veda::el {

handler_set::Handlers::Handlers() = default;
handler_set::Handlers::Handlers(const Handlers&) = default;
handler_set::Handlers& handler_set::Handlers::operator=(const Handlers&) = default;
handler_set::Handlers::~Handlers() = default;

El&& El::cursor(::veda::input::cursor::Cursor c) && {
  handlers.deref_mut().cursor = std::move(c);
  return std::move(*this);
}

}  // namespace veda::el

namespace veda::el::handlers {
namespace {

constexpr std::uint8_t ROLE_GROUP = 0;
constexpr std::uint8_t ROLE_BUTTON = 2;
constexpr std::uint8_t ROLE_SLIDER = 6;

handler_set::Handlers& set(El& el) { return el.handlers.deref_mut(); }

using handler_set::Handlers;

// Which handler a store writes, for the steps below.
enum Slot : std::uint8_t { PRESS, DOUBLE_PRESS, SECONDARY_PRESS, HOVER_CHANGE, POINTER_MOVE, DRAG, LAYOUT, COPY, SLOTS };

// A handler set made of stateless handlers alone, and the set (or none) it was made from by
// one store. A view rebuilt every frame reaches the same few sets again and again: its
// elements then share one record per set instead of each copying, and later dropping, one
// of its own. Only stateless handlers take part, so a set kept here holds nothing alive that
// its elements' owners could miss.
struct SetStep {
  zevo_zovi::Rc<Handlers> from;
  const void* handler = nullptr;
  Slot slot = PRESS;
  zevo_zovi::Rc<Handlers> to;
};

struct SetSteps {
  static constexpr std::size_t SIZE = 32;
  std::array<SetStep, SIZE> steps;
  std::size_t next = 0;
  // The step each slot found last, asked first: the elements of a view store alike.
  std::array<std::size_t, SLOTS> recent{};
  std::unordered_set<const void*> stateless;  // the records `share` keeps per callable type

  bool is(std::size_t i, const zevo_zovi::Rc<Handlers>& from, const void* handler, Slot slot) const {
    const SetStep& s = steps[i];
    return s.handler == handler && s.slot == slot && s.to && ptr_eq(s.from, from);
  }
  const SetStep* find(const zevo_zovi::Rc<Handlers>& from, const void* handler, Slot slot) {
    if (is(recent[slot], from, handler, slot)) return &steps[recent[slot]];
    for (std::size_t i = 0; i < SIZE; ++i)
      if (is(i, from, handler, slot)) {
        recent[slot] = i;
        return &steps[i];
      }
    return nullptr;
  }
  // Whether `set` is one of the shared sets: only those, or none, may start a step.
  bool made(const zevo_zovi::Rc<Handlers>& set) const {
    for (const SetStep& s : steps)
      if (s.to && ptr_eq(s.to, set)) return true;
    return false;
  }
  void add(SetStep step) {
    steps[next] = std::move(step);
    next = (next + 1) % SIZE;
  }
};

SetSteps& set_steps() {
  thread_local SetSteps steps;
  return steps;
}

// The store of a handler no step of the table covers: a new shared set, or the element's own.
template <class F>
[[gnu::noinline]] void store_unstepped(El& el, F Handlers::*field, Slot slot, const F& f) {
  SetSteps& steps = set_steps();
  if (f) {
    const void* handler = f.get();
    const zevo_zovi::Rc<Handlers>& from = el.handlers.shared();
    if ((!from || steps.made(from)) && steps.stateless.contains(handler)) {
      auto to = from ? zevo_zovi::Rc<Handlers>::make(*from) : zevo_zovi::Rc<Handlers>::make();
      to.make_mut().*field = f;
      steps.add(SetStep{from, handler, slot, to});
      el.handlers.adopt(std::move(to));
      return;
    }
  }
  set(el).*field = f;
}

// Writes `f` into the element's set: a stateless handler over a shared set (or none) takes
// the shared set that results, any other the element's own set, copied on write.
template <class F>
void store_slot(El& el, F Handlers::*field, Slot slot, const F& f) {
  // Only stateless handlers are in the table: a step found needs no further asking.
  if (f)
    if (const SetStep* s = set_steps().find(el.handlers.shared(), f.get(), slot)) {
      el.handlers.adopt(s->to);
      return;
    }
  store_unstepped(el, field, slot, f);
}

}  // namespace

void note_stateless(const void* record) { set_steps().stateless.insert(record); }

void store_press(El& el, const Fn<void(States, Tx&)>& f) {
  store_slot(el, &Handlers::on_press, PRESS, f);
  if (el.role == ROLE_GROUP) el.role = ROLE_BUTTON;
}

void store_double_press(El& el, const Fn<void(States, Tx&)>& f) {
  store_slot(el, &Handlers::on_double_press, DOUBLE_PRESS, f);
}

void store_secondary_press(El& el, const Fn<void(States, PointerEvent, Tx&)>& f) {
  store_slot(el, &Handlers::on_secondary_press, SECONDARY_PRESS, f);
}

void store_hover_change(El& el, const Fn<void(States, bool, Tx&)>& f) {
  store_slot(el, &Handlers::on_hover_change, HOVER_CHANGE, f);
}

void store_pointer_move(El& el, const Fn<void(States, PointerEvent, Tx&)>& f) {
  store_slot(el, &Handlers::on_pointer_move, POINTER_MOVE, f);
}

void store_drag(El& el, const Fn<void(States, Drag&, Tx&)>& f) { store_slot(el, &Handlers::on_drag, DRAG, f); }

void store_copy(
    El& el,
    const Fn<std::optional<std::string>(const runtime::selection::selectable::text_selection::TextSelection&)>& f) {
  store_slot(el, &Handlers::on_copy, COPY, f);
}

void store_layout(El& el, const Fn<void(States, Rect4, Tx&)>& f) { store_slot(el, &Handlers::on_layout, LAYOUT, f); }

void store_modal(El& el, Fn<void(States, Tx&)> f, bool flag) {
  focus::ModalSpec modal;
  modal.dismiss = std::move(f);
  modal.flag = flag;
  set(el).modal = std::move(modal);
}

static focus::FocusSpec& focus_part(El& el) {
  auto& cold = el.cold.deref_mut();
  if (!cold.focus) cold.focus = zevo_zovi::Rc<focus::FocusSpec>::make();
  return cold.focus.make_mut();
}

void store_physical_input(El& el, Fn<bool(States, const ::veda::input::PhysicalInput&, Tx&)> f) {
  focus_part(el).physical_input = std::move(f);
}

void store_edit(El& el, Fn<dudo_veru::TextEdit*(States)> f) {
  if (!el.cold.present() || !el.cold->input) return;
  el.cold.deref_mut().input->on_edit = std::move(f);
}

void store_submit(El& el, Fn<void(States, Tx&)> f) {
  if (!el.cold.present() || !el.cold->input) return;
  el.cold.deref_mut().input->on_submit = std::move(f);
}

void mark_local(Tx& tx) { tx.local_only = true; }

void store_step(El& el, Fn<void(States, std::int32_t, Tx&)> f) {
  auto& spec = focus_part(el);
  spec.step = std::move(f);
  spec.focusable = true;
  if (el.role == ROLE_GROUP) el.role = ROLE_SLIDER;
}

void store_step_end(El& el, Fn<void(States, bool, Tx&)> f) { focus_part(el).step_end = std::move(f); }

}  // namespace veda::el::handlers
