#pragma once
// Glue between a window's surface and the layer it draws into: contents pinned to the top-left
// without implicit animations, the contents scale kept equal to the backing scale, presents
// inside the compositor's transactions on and off, occlusion as the layer's window reports it,
// and a token that lets a hidden window present its first frame. A window without a layer
// makes each of these do nothing (or answer false).
#include <platform/ui/loop.hpp>

#include <memory>
#include <optional>
#include <string_view>

namespace veda::window::spec {
struct NativeSettings;
}

namespace veda::platform::macos {

// Whether the user is resizing the window by its edge now.
bool in_live_resize(const ::platform::ui::Window& window);
// Shadow, level, collection behaviour, then capture exclusion (sharing none when excluded,
// read-only otherwise), each only when the spec gives it.
void configure_window(::platform::ui::Window& window, const window::spec::NativeSettings& settings);

}  // namespace veda::platform::macos

namespace veda::platform::macos::surface {

// Contents gravity at the visual top-left, no implicit animation, sRGB colour space.
void pin_contents_top_left(::platform::ui::Window& window);
// Only a positive, finite scale that differs from the layer's is sent.
void sync_contents_scale(::platform::ui::Window& window, float scale);
void present_with_transaction(::platform::ui::Window& window, bool on);
// Whether the layer's window lacks the visible bit; false without a layer or a window.
bool surface_occluded(::platform::ui::Window& window);

// While alive, the layer's window reads as visible, so a hidden window's first frame presents.
class PresumeShown {
 public:
  // None without a window. A window without a layer has nothing to presume: its token does nothing.
  static std::optional<PresumeShown> make(std::shared_ptr<::platform::ui::Window> window);
  PresumeShown(PresumeShown&& other) noexcept : window_(std::move(other.window_)) {}
  PresumeShown& operator=(PresumeShown&& other) noexcept;
  PresumeShown(const PresumeShown&) = delete;
  PresumeShown& operator=(const PresumeShown&) = delete;
  ~PresumeShown() { release(); }

 private:
  explicit PresumeShown(std::shared_ptr<::platform::ui::Window> window) : window_(std::move(window)) {}
  void release();
  std::shared_ptr<::platform::ui::Window> window_;
};

// Whether an object's class was swapped by key-value observing: the class it reports differs
// from its run-time class, or the run-time class is "NSKVONotifying_" and a name after it.
bool kvo_observed(std::string_view reported_class, std::string_view runtime_class);

}  // namespace veda::platform::macos::surface
