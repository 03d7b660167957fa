#include <veda/el/handlers.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/input/cursor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>

namespace veda::el {

handler_set::Handlers::Handlers() = default;
handler_set::Handlers::Handlers(const Handlers&) = default;
handler_set::Handlers& handler_set::Handlers::operator=(const Handlers&) = default;
handler_set::Handlers::~Handlers() = default;

El El::cursor(::veda::input::cursor::Cursor c) && {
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

}  // namespace

void store_press(El& el, Fn<void(States, Tx&)> f) {
  set(el).on_press = std::move(f);
  if (el.role == ROLE_GROUP) el.role = ROLE_BUTTON;
}

void store_double_press(El& el, Fn<void(States, Tx&)> f) { set(el).on_double_press = std::move(f); }

void store_secondary_press(El& el, Fn<void(States, PointerEvent, Tx&)> f) {
  set(el).on_secondary_press = std::move(f);
}

void store_hover_change(El& el, Fn<void(States, bool, Tx&)> f) { set(el).on_hover_change = std::move(f); }

void store_pointer_move(El& el, Fn<void(States, PointerEvent, Tx&)> f) { set(el).on_pointer_move = std::move(f); }

void store_drag(El& el, Fn<void(States, Drag&, Tx&)> f) { set(el).on_drag = std::move(f); }

void store_copy(El& el,
                Fn<std::optional<std::string>(const runtime::selection::selectable::text_selection::TextSelection&)> f) {
  set(el).on_copy = std::move(f);
}

void store_layout(El& el, Fn<void(States, Rect4, Tx&)> f) { set(el).on_layout = std::move(f); }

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
