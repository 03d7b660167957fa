#include <veda_mac/frames.hpp>

#include <map>
#include <mutex>
#include <vector>

namespace veda_mac {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<::platform::ui::Window>> windows;
  std::map<std::uint64_t, std::string> names;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void adopt_window(const std::shared_ptr<::platform::ui::Window>& window) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.windows, [](const auto& w) { return w.expired(); });
  r.windows.push_back(window);
}

bool remember_frame(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  bool any = false;
  for (const auto& weak : r.windows)
    if (auto w = weak.lock()) {
      r.names[w->id().value] = std::string(name);
      any = true;
    }
  return any;
}

std::optional<std::string> frame_autosave_name(::platform::ui::WindowId window) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.names.find(window.value);
  if (it == r.names.end()) return std::nullopt;
  return it->second;
}

}  // namespace veda_mac
