// The motion step's share of scroll watches: describe each watched area, then call the
// watchers that must hear about it.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/scroll/watch.hpp>

#include <veda/el/handler_set.hpp>
#include <dovu_diradi/scene.hpp>

#include <cmath>
#include <utility>
#include <vector>

namespace veda::runtime {

void RuntimeCore::step_scroll_watches(bool instant) {
  namespace w = scroll::watch;
  std::vector<std::pair<w::Report, el::Fn<void(const el::layout_watch::ScrollPos&)>>> due;
  for (const std::uint32_t i : handler_facts().scroll_watches) {
    const Node& n = tree.nodes[i];
    const auto it = scroll.states.find(n.id);
    if (it == scroll.states.end()) continue;
    scroll::ScrollState& s = it->second;
    const bool moved = scroll::mode::step(s.mode, scroll::mode::ModeEvent::Kind::TakeMoved).value_or(false);
    const float width = n.rect[2] - n.rect[0], height = n.rect[3] - n.rect[1];
    float shown_w = width, shown_h = height;
    if (const auto* p = scene.presented_ref(n.id)) {
      if (std::fabs(p->rect.width - width) > 0.05f) shown_w = p->rect.width;
      if (std::fabs(p->rect.height - height) > 0.05f) shown_h = p->rect.height;
    }
    w::ScrollWatchEvent e;
    e.watcher = &n.handlers->scroll_watch;
    e.values = {static_cast<float>(s.offset_x),
                static_cast<float>(s.offset_y + s.slack.track.position),
                static_cast<float>(s.max_x),
                static_cast<float>(s.max_y),
                width,
                height,
                shown_w,
                shown_h,
                n.rtl};
    e.moved = moved;
    if (auto report = w::step(s.watch, e)) due.emplace_back(*report, n.handlers->scroll_watch);
  }
  for (const auto& [report, watcher] : due) {
    const auto before = w::exchange_scroll_watch_state({report.moved, instant, clock});
    (*watcher)(report.values);
    w::exchange_scroll_watch_state(before);
  }
}

}  // namespace veda::runtime
