#include <veda/host/platform/macos/surface.hpp>
#include <veda/render/system_material/present_flag.hpp>
#include <veda/host/window/spec.hpp>

#include <cmath>
#include <limits>

namespace veda::platform::macos {

bool in_live_resize(const ::platform::ui::Window& window) { return window.in_live_resize(); }

void configure_window(::platform::ui::Window& window, const window::spec::NativeSettings& settings) {
  if (settings.shadow) window.set_has_shadow(*settings.shadow);
  if (settings.level) window.set_window_level(*settings.level);
  if (settings.collection_behavior) window.set_collection_behavior(*settings.collection_behavior);
  if (settings.capture_excluded) window.set_sharing_type(*settings.capture_excluded ? 0 : 1);
}

}  // namespace veda::platform::macos

namespace veda::platform::macos::surface {

using ::platform::ui::Layer;

void pin_contents_top_left(::platform::ui::Window& window) {
  Layer* layer = window.layer();
  if (!layer) return;
  layer->gravity = layer->contents_flipped ? Layer::Gravity::BottomLeft : Layer::Gravity::TopLeft;
  layer->actions_disabled = true;
  layer->srgb = true;
}

void sync_contents_scale(::platform::ui::Window& window, float scale) {
  Layer* layer = window.layer();
  if (!layer || !std::isfinite(scale) || scale <= 0) return;
  if (std::abs(layer->contents_scale - static_cast<double>(scale)) <= std::numeric_limits<double>::epsilon()) return;
  layer->contents_scale = scale;
  ++layer->scale_sets;
}

void present_with_transaction(::platform::ui::Window& window, bool on) {
  Layer* layer = window.layer();
  if (!layer) return;
  layer->presents_with_transaction = on;
  ++layer->transaction_sets;
}

bool surface_occluded(::platform::ui::Window& window) {
  Layer* layer = window.layer();
  if (!layer || !layer->has_window) return false;
  if (layer->presumed_shown > 0) return false;
  return (window.occlusion() & ::platform::ui::OCCLUSION_VISIBLE) == 0;
}

std::optional<PresumeShown> PresumeShown::make(std::shared_ptr<::platform::ui::Window> window) {
  if (!window) return std::nullopt;
  if (Layer* layer = window->layer()) ++layer->presumed_shown;
  return PresumeShown(std::move(window));
}

PresumeShown& PresumeShown::operator=(PresumeShown&& other) noexcept {
  if (this != &other) {
    release();
    window_ = std::move(other.window_);
  }
  return *this;
}

void PresumeShown::release() {
  if (!window_) return;
  if (Layer* layer = window_->layer(); layer && layer->presumed_shown > 0) --layer->presumed_shown;
  window_.reset();
}

bool kvo_observed(std::string_view reported_class, std::string_view runtime_class) {
  constexpr std::string_view prefix = "NSKVONotifying_";
  if (reported_class != runtime_class) return true;
  return runtime_class.size() > prefix.size() && runtime_class.starts_with(prefix);
}

}  // namespace veda::platform::macos::surface

namespace veda::system_material {

void PresentFlag::apply(::platform::ui::Window& window) {
  const std::uint8_t value = effective();
  if (value == applied) return;
  applied = value;
  platform::macos::surface::present_with_transaction(window, value != 0);
}

namespace macos {

std::uint64_t watch_live_end(const std::shared_ptr<::platform::ui::Window>& window, PresentFlag& flag) {
  if (!window) return 0;
  return window->observe_live_resize_end([&flag, weak = std::weak_ptr(window)] {
    flag.live = 0;
    if (auto w = weak.lock()) flag.apply(*w);
  });
}

}  // namespace macos

}  // namespace veda::system_material
