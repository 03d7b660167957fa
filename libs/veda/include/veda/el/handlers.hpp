#pragma once
// The handler builders of El and the records handed to handlers.
#include <veda/el/el.hpp>
#include <veda/el/records.hpp>
#include <veda/el/states.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace veda::runtime::selection::selectable::text_selection {
struct TextSelection;
}

namespace veda::el::handlers {

// The phase of a drag call: 0 "Down", 1 "Move", 2 "Up".
enum class Phase : std::uint8_t { Down = 0, Move = 1, Up = 2 };

// Handed to a drag handler by mutable reference, so it can leave a value for later phases.
struct Drag {
  std::array<float, 2> start{};  // where the drag began, in the element's frame
  std::array<float, 2> moved{};  // movement since then, in window points
  float held = 0;                // free for the handler: written at Down, read at Move and Up
  bool cancelled = false;        // on Up: restore what held saved instead of committing
  Phase phase = Phase::Down;
  std::array<float, 2> local{};   // the pointer in the element's frame
  std::array<float, 2> size{};    // the element's size at the press
  std::array<float, 2> window{};  // the pointer in window points
  std::optional<std::array<std::int32_t, 2>> screen;  // whole device pixels, when known
  std::uint32_t clicks = 0;
  bool operator==(const Drag&) const = default;
};

// The pointer as the router reports it; the third and fourth floats are its position.
struct PointerEvent {
  std::array<float, 4> values{};
  float x() const { return values[2]; }
  float y() const { return values[3]; }
  bool operator==(const PointerEvent&) const = default;
};

// Stores into the handler set, made writable first (copy on write).
void store_press(El& el, const Fn<void(States, Tx&)>& f);  // role 0 becomes 2 ("button")
void store_double_press(El& el, const Fn<void(States, Tx&)>& f);
void store_secondary_press(El& el, const Fn<void(States, PointerEvent, Tx&)>& f);
void store_hover_change(El& el, const Fn<void(States, bool, Tx&)>& f);
void store_pointer_move(El& el, const Fn<void(States, PointerEvent, Tx&)>& f);
void store_drag(El& el, const Fn<void(States, Drag&, Tx&)>& f);
void store_layout(El& el, const Fn<void(States, Rect4, Tx&)>& f);
void store_modal(El& el, Fn<void(States, Tx&)> f, bool flag);
void store_step(El& el, Fn<void(States, std::int32_t, Tx&)> f);  // role 0 becomes 6 ("slider")
void store_step_end(El& el, Fn<void(States, bool, Tx&)> f);
void store_physical_input(El& el, Fn<bool(States, const ::veda::input::PhysicalInput&, Tx&)> f);
// Into the input record, when the element is a text input.
void store_edit(El& el, Fn<dudo_veru::TextEdit*(States)> f);
void store_submit(El& el, Fn<void(States, Tx&)> f);
void store_copy(
    El& el,
    const Fn<std::optional<std::string>(const runtime::selection::selectable::text_selection::TextSelection&)>& f);
// Marks the transaction as run by an any-state handler.
void mark_local(Tx& tx);

// Notes a record `share` keeps for a stateless callable, which the stores may then share
// whole handler sets over.
void note_stateless(const void* record);

template <class Sig>
Fn<Sig> noted_stateless(Fn<Sig> f) {
  note_stateless(f.get());
  return f;
}

// `Held` names what the callable `f` holds, when it holds only that. An empty `Held` means any
// two such callables behave alike, so each thread keeps one record per callable type: views
// rebuilt every frame then allocate nothing for their stateless handlers. The shared record
// comes back by reference: a store that finds its set then needs no copy of it.
template <class Sig, class Held = void, class F>
decltype(auto) share(F f) {
  if constexpr (!std::is_void_v<Held> && std::is_empty_v<Held>) {
    thread_local const Fn<Sig> shared = noted_stateless(Fn<Sig>::make(std::move(f)));
    return (shared);
  } else {
    return Fn<Sig>::make(std::move(f));
  }
}

}  // namespace veda::el::handlers

namespace veda::el {

template <class S, class F>
El& El::set_on_press_tx(F f) & {
  handlers::store_press(*this, handlers::share<void(States, Tx&), F>(
                                   [f = std::move(f)](States s, Tx& tx) { f(s.as<S>(), tx); }));
  return *this;
}

template <class S, class F>
El&& El::on_press(F f) && {
  handlers::store_press(
      *this, handlers::share<void(States, Tx&), F>([f = std::move(f)](States s, Tx&) { f(s.as<S>()); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_double_press_tx(F f) && {
  handlers::store_double_press(
      *this, handlers::share<void(States, Tx&), F>([f = std::move(f)](States s, Tx& tx) { f(s.as<S>(), tx); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_secondary_press(F f) && {
  handlers::store_secondary_press(*this, handlers::share<void(States, handlers::PointerEvent, Tx&), F>(
                                             [f = std::move(f)](States s, handlers::PointerEvent e, Tx& tx) {
                                               f(s.as<S>(), e, tx);
                                             }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_hover_change(F f) && {
  handlers::store_hover_change(*this, handlers::share<void(States, bool, Tx&), F>(
                                          [f = std::move(f)](States s, bool in, Tx& tx) { f(s.as<S>(), in, tx); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_drag(F f) && {
  handlers::store_drag(*this, handlers::share<void(States, handlers::Drag&, Tx&), F>(
                                  [f = std::move(f)](States s, handlers::Drag& d, Tx& tx) { f(s.as<S>(), d, tx); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_layout(F f) && {
  handlers::store_layout(*this, handlers::share<void(States, Rect4, Tx&), F>(
                                    [f = std::move(f)](States s, Rect4 r, Tx& tx) { f(s.as<S>(), r, tx); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::modal(F f, bool flag) && {
  handlers::store_modal(
      *this, handlers::share<void(States, Tx&), F>([f = std::move(f)](States s, Tx&) { f(s.as<S>()); }), flag);
  return std::move(*this);
}

template <class S, class F>
El&& El::on_step(F f) && {
  handlers::store_step(*this, handlers::share<void(States, std::int32_t, Tx&), F>(
                                  [f = std::move(f)](States s, std::int32_t step, Tx& tx) { f(s.as<S>(), step, tx); }));
  return std::move(*this);
}

template <class S, class F, class G>
El&& El::on_step(F f, G to_end) && {
  std::move(*this).template on_step<S>(std::move(f));
  handlers::store_step_end(*this, handlers::share<void(States, bool, Tx&), G>(
                                      [g = std::move(to_end)](States s, bool end, Tx& tx) { g(s.as<S>(), end, tx); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_physical_input(F f) && {
  handlers::store_physical_input(
      *this, handlers::share<bool(States, const ::veda::input::PhysicalInput&, Tx&), F>(
                 [f = std::move(f)](States s, const ::veda::input::PhysicalInput& in, Tx& tx) -> bool {
                   return f(s.as<S>(), in, tx);
                 }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_edit(F f) && {
  handlers::store_edit(*this, handlers::share<dudo_veru::TextEdit*(States), F>(
                                  [f = std::move(f)](States s) { return &f(s.as<S>()); }));
  return std::move(*this);
}

template <class S, class F>
El&& El::on_submit(F f) && {
  handlers::store_submit(
      *this, handlers::share<void(States, Tx&), F>([f = std::move(f)](States s, Tx& tx) { f(s.as<S>(), tx); }));
  return std::move(*this);
}

template <class F>
El&& El::on_hover_change_any(F f) && {
  // Any-state handlers change only what is local to them: their transaction says so.
  handlers::store_hover_change(*this, handlers::share<void(States, bool, Tx&), F>(
                                          [f = std::move(f)](States s, bool on, Tx& tx) {
                                            handlers::mark_local(tx);
                                            f(s, on, tx);
                                          }));
  return std::move(*this);
}

template <class F>
El&& El::on_pointer_move_any(F f) && {
  handlers::store_pointer_move(*this, handlers::share<void(States, handlers::PointerEvent, Tx&), F>(
                                          [f = std::move(f)](States s, handlers::PointerEvent e, Tx& tx) {
                                            handlers::mark_local(tx);
                                            f(s, e, tx);
                                          }));
  return std::move(*this);
}

template <class F>
El&& El::on_drag_any(F f) && {
  handlers::store_drag(*this, handlers::share<void(States, handlers::Drag&, Tx&), F>(
                                  [f = std::move(f)](States s, handlers::Drag& d, Tx& tx) {
                                    handlers::mark_local(tx);
                                    f(s, d, tx);
                                  }));
  return std::move(*this);
}

template <class F>
El&& El::on_copy(F f) && {
  using Selection = runtime::selection::selectable::text_selection::TextSelection;
  handlers::store_copy(*this, handlers::share<std::optional<std::string>(const Selection&), F>(std::move(f)));
  return std::move(*this);
}

}  // namespace veda::el
