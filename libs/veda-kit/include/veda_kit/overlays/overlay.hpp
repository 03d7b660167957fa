#pragma once
// Floating kit surfaces: the keyed trigger they anchor to, the scrim key, the dismissal
// pair, and appending an anchored surface (with its scrim) to the overlay list.
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda_kit::overlays::overlay {

// The scrim, and the one-shot wrapper that makes the surface a modal layer.
struct ModalPair {
  veda::el::El scrim;
  Decorator wrap;
};

// A row keyed `key` holding the trigger (or nothing): what the surface anchors to.
veda::el::El anchor_trigger(std::string key, std::optional<veda::el::El> trigger);
// "{}-scrim" of the overlay key.
std::string scrim_key(std::string_view key);

// The scrim's press handler and the modal wrapper, both running `close` on the app state.
template <class S, class F>
std::pair<std::function<veda::el::El(veda::el::El)>, Decorator> dismissal(F close) {
  auto shared = std::make_shared<F>(std::move(close));
  std::function<veda::el::El(veda::el::El)> scrim = [shared](veda::el::El el) {
    return std::move(el).on_press<S>([shared](S& s) { (*shared)(s); });
  };
  Decorator wrap = [shared](veda::el::El el) {
    return std::move(el).modal<S>([shared](S& s) { (*shared)(s); }, true);
  };
  return {std::move(scrim), std::move(wrap)};
}

// The scrim element of an overlay key: absolute, full size, role "none", with its handler.
veda::el::El scrim(std::string_view overlay_key, const std::function<veda::el::El(veda::el::El)>& on_press);

// Appends the scrim (when a pair is given) and then the anchored surface.
void push_anchored_modal(const Kit& kit, std::vector<veda::el::El>& overlays, std::optional<ModalPair> modal,
                         veda::el::El surface, std::string_view anchor_key, std::uint8_t placement, float gap);

}  // namespace veda_kit::overlays::overlay

namespace veda_kit::overlays::popover {

struct Placement {
  std::uint8_t side;   // 0 above, 1 below, 2 left, 3 right
  std::uint8_t align;  // 0 start, 1 centre, 2 end
  bool fitted;
  bool operator==(const Placement&) const = default;
};
// The side, alignment and fitting of a placement code; 8 and above: right, start, unfitted.
Placement placement(std::uint8_t code);

// The surface anchored to the key, with the popover's presence transition and spring.
veda::el::El anchored(const Kit& kit, veda::el::El surface, std::string_view anchor_key, std::uint8_t placement,
                      float gap);
// A vertical scroll area keyed "scroll" around the content, with edge fades.
veda::el::El fit_scroll(veda::el::El content);
// The scroll area with the kit scroll bar, keyed "{}-scroll-area" of the popover key.
veda::el::El fit_scroll_bar(const Kit& kit, std::string_view key, veda::el::El content);

}  // namespace veda_kit::overlays::popover
