#pragma once
// Deferred press actions: handlers attached to a control builder before its element exists,
// applied to the finished element or dropped when the control is disabled.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>

#include <functional>
#include <utility>
#include <vector>

namespace veda_kit {

using Decorator = std::move_only_function<veda::el::El(veda::el::El)>;

struct Acts {
  std::vector<Decorator> list;

  // Registers f(state) as a press handler of the element, for the app state type S.
  template <class S, class F>
  Acts& press(F f) {
    list.emplace_back([f = std::move(f)](veda::el::El el) mutable {
      el.set_on_press_tx<S>([f = std::move(f)](S& s, veda::el::Tx&) { f(s); });
      return el;
    });
    return *this;
  }
  // Registers f(state, tx) as a press handler of the element.
  template <class S, class F>
  Acts& press_tx(F f) {
    list.emplace_back([f = std::move(f)](veda::el::El el) mutable {
      el.set_on_press_tx<S>(std::move(f));
      return el;
    });
    return *this;
  }
  void add(Decorator d) { list.push_back(std::move(d)); }
  bool empty() const { return list.empty(); }

  // Runs every decorator in order when enabled; drops them unrun otherwise.
  veda::el::El apply(veda::el::El el, bool enabled) &&;
};

// The full-size container of an app's view and the overlays above it, keyed "kit-root".
veda::el::El root(veda::el::El content, std::vector<veda::el::El> overlays);

}  // namespace veda_kit
