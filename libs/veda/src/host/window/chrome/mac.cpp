#include <veda/host/window/chrome/mac.hpp>

#include <platform/ui/loop.hpp>

namespace veda::window::chrome::mac {

FullScreenWatch FullScreenWatch::make(const std::shared_ptr<::platform::ui::Window>& window) {
  FullScreenWatch w;
  if (!window) return w;
  w.window_ = window;
  // The notice holds the window weakly: the watch lives in the window's own record.
  auto changed = [flag = w.flag_, weak = std::weak_ptr(window)](bool) {
    *flag = true;
    if (auto win = weak.lock()) win->request_redraw();
  };
  // Two notices, as the system sends: entered and left.
  for (int i = 0; i < 2; ++i) {
    const auto token = window->observe_full_screen(changed);
    if (token == 0) break;
    w.tokens_.push_back(token);
  }
  return w;
}

FullScreenWatch::FullScreenWatch(FullScreenWatch&& other) noexcept
    : window_(std::move(other.window_)), tokens_(std::move(other.tokens_)), flag_(std::move(other.flag_)) {
  other.tokens_.clear();
  other.flag_ = std::make_shared<bool>(false);
}

FullScreenWatch& FullScreenWatch::operator=(FullScreenWatch&& other) noexcept {
  if (this == &other) return *this;
  remove();
  window_ = std::move(other.window_);
  tokens_ = std::exchange(other.tokens_, {});
  flag_ = std::exchange(other.flag_, std::make_shared<bool>(false));
  return *this;
}

FullScreenWatch::~FullScreenWatch() { remove(); }

void FullScreenWatch::remove() {
  if (auto win = window_.lock())
    for (auto token : tokens_) win->unobserve_full_screen(token);
  tokens_.clear();
}

}  // namespace veda::window::chrome::mac
