#include <velloran/macos/window_cache.hpp>

#include <base/panic.hpp>

namespace velloran::macos::apply {

platform::ax::Element* ManagedWindows::find(const model::PhysicalWindowId& window) {
  auto app = by_pid_.find(window.app.pid);
  if (app == by_pid_.end()) return nullptr;
  auto it = app->second.find(window);
  return it == app->second.end() ? nullptr : &it->second;
}

void ManagedWindows::insert_or_assign(const model::PhysicalWindowId& window, platform::ax::Element element) {
  if (by_pid_[window.app.pid].insert_or_assign(window, std::move(element)).second) ++count_;
}

void ManagedWindows::erase(const model::PhysicalWindowId& window) {
  auto app = by_pid_.find(window.app.pid);
  if (app == by_pid_.end()) return;
  count_ -= app->second.erase(window);
  if (app->second.empty()) by_pid_.erase(app);
}

ManagedWindowsCell::Borrow::Borrow(ManagedWindowsCell& c) : cell(c) {
  if (cell.borrowed_) base::panic("MANAGED_WINDOWS is already in use on this thread");
  cell.borrowed_ = true;
}

ManagedWindowsCell::Borrow::~Borrow() { cell.borrowed_ = false; }

ManagedWindowsCell& managed_windows() {
  thread_local ManagedWindowsCell MANAGED_WINDOWS;
  return MANAGED_WINDOWS;
}

void cache_managed_window(const model::PhysicalWindowId& window, platform::ax::Element element) {
  managed_windows().with([&](ManagedWindows& map) { map.insert_or_assign(window, std::move(element)); });
}

void evict_managed_window(const model::PhysicalWindowId& window) {
  managed_windows().with([&](ManagedWindows& map) { map.erase(window); });
}

void evict_managed_app(const model::AppInstanceId& app) {
  managed_windows().with(
      [&](ManagedWindows& map) { map.erase_of_pid(app.pid, [&](const auto& e) { return e.first.app == app; }); });
}

void prune_managed_app(const model::AppInstanceId& app, const std::unordered_set<model::PhysicalWindowId>& live) {
  managed_windows().with([&](ManagedWindows& map) {
    map.erase_of_pid(app.pid, [&](const auto& entry) {
      const model::PhysicalWindowId& w = entry.first;
      if (live.empty()) return w.app.launched_at <= app.launched_at;
      if (w.app.launched_at < app.launched_at) return true;
      return w.app == app && !live.contains(w);
    });
  });
}

std::size_t managed_window_count() {
  return managed_windows().with([](ManagedWindows& map) { return map.size(); });
}

}  // namespace velloran::macos::apply
