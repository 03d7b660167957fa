#pragma once
// Scroll watches: whether an area's offset watcher must hear about its position, and how the
// report came about while the watcher runs.
#include <veda/runtime/scroll/tables.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace veda::runtime::scroll::watch {

using Watcher = std::function<void(const el::layout_watch::ScrollPos&)>;

struct ScrollWatchEvent {
  const zevo_zovi::Rc<Watcher>* watcher = nullptr;  // none: nobody watches
  ScrollWatchReport values;
  bool moved = false;
};

struct Report {
  ScrollWatchReport values;
  bool moved = false;
};

// One frame of a watch record.
std::optional<Report> step(ScrollWatch& record, const ScrollWatchEvent& event);

struct ScrollWatchState {
  bool moved = false;
  bool instant = false;
  double time = 0;
  bool operator==(const ScrollWatchState&) const = default;
};

// The thread's state while a watcher runs.
ScrollWatchState scroll_watch_state();
// Sets it and answers the one it replaced.
ScrollWatchState exchange_scroll_watch_state(ScrollWatchState next);

}  // namespace veda::runtime::scroll::watch
