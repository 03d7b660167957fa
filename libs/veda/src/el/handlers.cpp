#include <veda/el/handlers.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>

namespace veda::el {

handler_set::Handlers::Handlers() = default;
handler_set::Handlers::Handlers(const Handlers&) = default;
handler_set::Handlers& handler_set::Handlers::operator=(const Handlers&) = default;
handler_set::Handlers::~Handlers() = default;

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

void store_layout(El& el, Fn<void(States, Rect4, Tx&)> f) { set(el).on_layout = std::move(f); }

void store_modal(El& el, Fn<void(States, Tx&)> f, bool flag) {
  focus::ModalSpec modal;
  modal.dismiss = std::move(f);
  modal.flag = flag;
  set(el).modal = std::move(modal);
}

void store_step(El& el, Fn<void(States, std::int32_t, Tx&)> f) {
  auto& cold = el.cold.deref_mut();
  if (!cold.focus) cold.focus = zevo_zovi::Rc<focus::FocusSpec>::make();
  auto& spec = cold.focus.make_mut();
  spec.step = std::move(f);
  spec.focusable = true;
  if (el.role == ROLE_GROUP) el.role = ROLE_SLIDER;
}

}  // namespace veda::el::handlers
