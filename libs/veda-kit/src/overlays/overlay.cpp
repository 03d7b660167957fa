#include <veda_kit/overlays/overlay.hpp>

#include <dovu_diradi/transition.hpp>
#include <fmt/format.h>
#include <veda_kit/scroll_bar/scroll_bar.hpp>

#include <veda_kit/layout.hpp>

namespace veda_kit::overlays::overlay {

using veda::el::El;

El anchor_trigger(std::string key, std::optional<El> trigger) {
  El wrapper = El().key(key);
  if (trigger) wrapper.push_child(std::move(*trigger));
  return wrapper;
}

std::string scrim_key(std::string_view key) { return fmt::format("{}-scrim", key); }

El scrim(std::string_view overlay_key, const std::function<El(El)>& on_press) {
  El s = El().key(scrim_key(overlay_key)).a11y_role("none").absolute(0, 0);
  layout::full_width(s);
  layout::full_height(s);
  return on_press ? on_press(std::move(s)) : s;
}

void push_anchored_modal(const Kit& kit, std::vector<El>& overlays, std::optional<ModalPair> modal, El surface,
                         std::string_view anchor_key, std::uint8_t placement, float gap) {
  if (modal) {
    overlays.push_back(std::move(modal->scrim));
    surface = modal->wrap(std::move(surface));
  }
  overlays.push_back(popover::anchored(kit, std::move(surface), anchor_key, placement, gap));
}

}  // namespace veda_kit::overlays::overlay

namespace veda_kit::overlays::popover {

using veda::el::El;

// The inherited surface mark: the commit passes it down to the descendants.
constexpr std::uint16_t SURFACE_FLAG = 8;
constexpr std::uint16_t POPOVER_INTENT = 0x20;

Placement placement(std::uint8_t code) {
  switch (code) {
    case 0:
      return {0, 1, true};
    case 1:
      return {0, 0, true};
    case 2:
      return {0, 2, true};
    case 3:
      return {1, 1, true};
    case 4:
      return {1, 0, true};
    case 5:
      return {1, 2, true};
    case 6:
      return {2, 1, false};
    case 7:
      return {3, 1, false};
    default:
      return {3, 0, false};
  }
}

El anchored(const Kit& kit, El surface, std::string_view anchor_key, std::uint8_t code, float gap) {
  const Placement p = placement(code);
  surface = p.fitted ? std::move(surface).anchored_fit(anchor_key, p.side, p.align, gap)
                     : std::move(surface).anchored(anchor_key, p.side, p.align, gap);
  // Shown at once at full opacity and scale; faded out when removed.
  dovu_diradi::transition::Look enter, exit;
  exit.opacity = 0;
  const dovu_diradi::transition::Transition t{dovu_diradi::spring::Spring::make(0.1f, 0),
                                              dovu_diradi::spring::Spring::make(0.25f, 0), enter, exit, 1};
  surface = std::move(surface).transition(t);
  surface.flags |= SURFACE_FLAG;
  return std::move(surface)
      .motion_intent(POPOVER_INTENT)
      .token_motion(kit.motion_popover.duration, kit.motion_popover.bounce);
}

El fit_scroll(El content) {
  El s = El().key("scroll");
  layout::column(s);
  layout::full_width(s);
  s.style.set_flex_shrink(1);
  layout::min_width(s, 0);
  layout::min_height(s, 0);
  s.set_scroll(0);
  s = std::move(s).scroll_edge_fade(16).scroll_margin(16);
  s.push_child(std::move(content));
  return s;
}

El fit_scroll_bar(const Kit& kit, std::string_view key, El content) {
  El area = scroll_bar::scroll_bar(kit, fmt::format("{}-scroll-area", key), "scroll", fit_scroll(std::move(content)));
  layout::full_width(area);
  area.style.set_flex_shrink(1);
  layout::min_width(area, 0);
  layout::min_height(area, 0);
  return area;
}

}  // namespace veda_kit::overlays::popover
