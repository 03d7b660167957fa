#pragma once
// The window's full-screen notices: a flag the next repaint reads, so the window buttons are
// placed again after every transition.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform::ui {
class Window;
}

namespace veda::window::chrome::mac {

class FullScreenWatch {
 public:
  // Observes entry and exit; a server without notices leaves the flag alone for good.
  static FullScreenWatch make(const std::shared_ptr<::platform::ui::Window>& window);
  FullScreenWatch() = default;
  FullScreenWatch(FullScreenWatch&& other) noexcept;
  FullScreenWatch& operator=(FullScreenWatch&& other) noexcept;
  FullScreenWatch(const FullScreenWatch&) = delete;
  FullScreenWatch& operator=(const FullScreenWatch&) = delete;
  ~FullScreenWatch();

  // True once after a transition.
  bool take() { return flag_ && std::exchange(*flag_, false); }
  bool marked() const { return flag_ && *flag_; }
  std::size_t observers() const { return tokens_.size(); }

 private:
  void remove();
  std::weak_ptr<::platform::ui::Window> window_;
  std::vector<std::uint64_t> tokens_;
  std::shared_ptr<bool> flag_ = std::make_shared<bool>(false);
};

}  // namespace veda::window::chrome::mac
