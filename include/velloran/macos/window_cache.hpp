#pragma once
// The window elements this thread has found, kept by window so that applying a
// placement need not walk the application's window list again.
#include <velloran/model.hpp>

#include <platform/ax.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace velloran::macos::apply {

// Elements by window, grouped by process so that what concerns one application touches
// only that application's entries.
class ManagedWindows {
 public:
  using Windows = std::unordered_map<model::PhysicalWindowId, platform::ax::Element>;

  // The element cached for the window, or null.
  platform::ax::Element* find(const model::PhysicalWindowId& window);
  void insert_or_assign(const model::PhysicalWindowId& window, platform::ax::Element element);
  void erase(const model::PhysicalWindowId& window);
  // Drops the process's entries for which `drop` holds.
  template <class Drop>
  void erase_of_pid(std::int32_t pid, Drop&& drop) {
    auto it = by_pid_.find(pid);
    if (it == by_pid_.end()) return;
    count_ -= std::erase_if(it->second, drop);
    if (it->second.empty()) by_pid_.erase(it);
  }
  void clear() {
    by_pid_.clear();
    count_ = 0;
  }
  std::size_t size() const { return count_; }
  // The process's entries, or null when it has none.
  const Windows* of_pid(std::int32_t pid) const {
    auto it = by_pid_.find(pid);
    return it == by_pid_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::int32_t, Windows> by_pid_;
  std::size_t count_ = 0;
};

// This thread's map; a use from inside an operation on it is a programming error.
class ManagedWindowsCell {
 public:
  // Runs `f` on the map, refusing re-entrant use.
  template <class F>
  decltype(auto) with(F&& f) {
    Borrow borrow(*this);
    return f(map_);
  }

 private:
  struct Borrow {
    explicit Borrow(ManagedWindowsCell& cell);
    ~Borrow();
    ManagedWindowsCell& cell;
  };
  ManagedWindows map_;
  bool borrowed_ = false;
};

// MANAGED_WINDOWS of the calling thread, created empty on first use.
ManagedWindowsCell& managed_windows();

// Stores the element under the window, replacing (and releasing) an older one.
void cache_managed_window(const model::PhysicalWindowId& window, platform::ax::Element element);
void evict_managed_window(const model::PhysicalWindowId& window);
// Drops every entry of that incarnation.
void evict_managed_app(const model::AppInstanceId& app);
// Trims the entries of an application just observed with these live windows.
void prune_managed_app(const model::AppInstanceId& app, const std::unordered_set<model::PhysicalWindowId>& live);
std::size_t managed_window_count();

// The operation's result on the cached element of the window; nothing, and no
// Accessibility call, when none is cached.
template <class F>
auto with_managed_window_result(const model::PhysicalWindowId& window, F&& operation)
    -> std::optional<std::invoke_result_t<F, const platform::ax::Element&>> {
  return managed_windows().with(
      [&](ManagedWindows& map) -> std::optional<std::invoke_result_t<F, const platform::ax::Element&>> {
        platform::ax::Element* element = map.find(window);
        if (element == nullptr) return std::nullopt;
        return operation(*element);
      });
}

}  // namespace velloran::macos::apply
