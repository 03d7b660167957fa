// Virtual lists as the frame step sees them: the offset through the scroll area, whether a
// window must move, the visible-rows reports and the fill machine's frame.
#include <veda/runtime/virtual_list/fill.hpp>
#include <veda/runtime/virtual_list/window.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <dovu_diradi/value.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

namespace veda::runtime::virtual_list::window {

std::pair<bool, float> virtual_window_offset(const types::TreeState& tree, const scroll::ScrollTables& scroll,
                                             el::virtual_list::VirtualList& list) {
  if (tree.path_ids.empty()) return {false, 0};
  const auto id = tree.path_ids.find(list.scroll_path);
  if (id == tree.path_ids.end()) return {false, 0};
  const auto st = scroll.states.find(id->second);
  if (st == scroll.states.end()) return {false, 0};
  const bool pinned = std::holds_alternative<scroll::ScrollMode::PinnedToEnd>(st->second.mode.v);
  const auto [offset, to_end] = list.at(static_cast<float>(st->second.offset_y), pinned);
  return {to_end, offset};
}

}  // namespace veda::runtime::virtual_list::window

namespace veda::runtime::types {

void TreeState::note_drawn_rows(
    const std::vector<dovu_diradi::value::Rect>& drawn,
    std::unordered_map<std::string, el::virtual_list::VirtualList, veda_layout::hash::FxStr, std::equal_to<>>& lists)
    const {
  for (auto& [path, list] : lists) list.keep_keys.clear();
  // Boxes of an older tree say nothing about this one.
  if (rows_drawn == 0 || drawn.size() != nodes.size()) return;
  for (auto& [path, list] : lists) {
    const auto at = index_of_path(path);
    const auto area = index_of_path(list.scroll_path);
    if (!at || !area) continue;
    const float top = drawn[*area].y, bottom = drawn[*area].y + drawn[*area].height;
    for (std::size_t i = *at + 1; i < nodes.size() && nodes[i].parent && *nodes[i].parent >= *at; ++i) {
      if (nodes[i].parent != at || !nodes[i].key) continue;
      const auto& box = drawn[i];
      if (box.height > 0 && box.y < bottom && box.y + box.height > top) list.keep_keys.push_back(*nodes[i].key);
    }
  }
}

}  // namespace veda::runtime::types

namespace veda::runtime::virtual_list::fill {

double Fill::deadline() const { return std::bit_cast<double>(value); }

zevo_zovi::machine::Effects<FillEffect> Fill::step(const FillEvent& e) {
  zevo_zovi::machine::Effects<FillEffect> out;
  const auto start = [&] {
    state = FillState::Filling;
    retries = 0;
    frames = 1;
    value = std::numeric_limits<std::uint64_t>::max();
    settled = false;
    out.push(Remount{});
    pending.reset();
  };
  // 1. A wake.
  if (e.timer_fired) {
    if (state != FillState::Waiting || wait_id != e.timer_id) {
      if (state != FillState::Waiting) pending.reset();
      return out;
    }
    if (e.now >= deadline()) {
      value = saved_best;
      state = FillState::Filling;
      frames = 1;
      out.push(Remount{});
      pending.reset();
    }
    return out;
  }
  // 2. Nothing wanted.
  if (!e.unfilled) {
    state = FillState::Idle;
    settled = false;
    pending.reset();
    return out;
  }
  // 3. A moving area starts afresh.
  if (e.restart) {
    start();
    return out;
  }
  // 4.-5.
  switch (state) {
    case FillState::Waiting:
      return out;
    case FillState::GaveUp:
      pending.reset();
      return out;
    case FillState::Idle:
      // A run that ended with every wanted row mounted waits for a change.
      if (!settled) start();
      return out;
    case FillState::Filling:
      break;
  }
  // 6. Twelve more frames of remounting.
  if (frames < 0xFFFF) ++frames;
  if (frames < 13) {
    out.push(Remount{});
    pending.reset();
    return out;
  }
  // 7. Progress resets the back-off.
  if (e.shortfall < value) {
    value = e.shortfall;
    retries = 0;
  }
  if (e.shortfall == 0) {
    state = FillState::Idle;
    settled = true;
    pending.reset();
    return out;
  }
  if (retries <= 2) {
    ++generation;
    state = FillState::Waiting;
    const double at = e.now + 0.05 * static_cast<double>(1u << retries);
    ++retries;
    wait_id = generation;
    saved_best = value;
    value = std::bit_cast<std::uint64_t>(at);
    pending = std::pair{generation, at};
    out.push(WakeAt{at});
    return out;
  }
  state = FillState::GaveUp;
  pending.reset();
  return out;
}

}  // namespace veda::runtime::virtual_list::fill

namespace veda::runtime {

bool RuntimeCore::wants_window(std::string_view path, el::virtual_list::VirtualList& list) {
  const auto id = tree.path_ids.find(path);
  if (id == tree.path_ids.end()) return false;
  const auto at = tree.index.get(id->second);
  if (!at || *at >= tree.nodes.size() || subtree_exiting(*at)) return false;
  const auto [to_end, offset] = virtual_list::window::virtual_window_offset(tree, scroll, list);
  return list.needs_window(to_end, offset);
}

bool RuntimeCore::virtual_window_changed() {
  for (auto& [path, list] : commit.virtual_lists)
    if (wants_window(path, list)) return true;
  return false;
}

bool RuntimeCore::report_visible_rows() {
  if (commit.virtual_lists.empty()) return false;
  namespace act = input::action;
  bool queued = false;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& n = tree.nodes[i];
    if (!n.handlers || !n.handlers->on_visible_rows) continue;
    const auto it = commit.virtual_lists.find(n.path);
    if (it == commit.virtual_lists.end() || subtree_exiting(i)) continue;
    auto& list = it->second;
    const auto [to_end, offset] = virtual_list::window::virtual_window_offset(tree, scroll, list);
    const auto range = list.visible_range(to_end, offset);
    if (list.last_visible == range) continue;
    list.last_visible = range;
    frame.actions.retain([&](const act::Queued& q) {
      const auto* v = std::get_if<act::VisibleRows>(&q.action.v);
      return v == nullptr || v->path != n.path;
    });
    frame.actions.push(act::Action{act::VisibleRows{n.path, range.first, range.second}});
    queued = true;
  }
  return queued;
}

bool RuntimeCore::step_fill() {
  namespace fl = virtual_list::fill;
  fl::Fill& fill = scroll.fill;
  fl::FillEvent e;
  e.now = clock;
  if (fill.pending && fill.pending->second <= clock) {
    e.timer_fired = true;
    e.timer_id = fill.pending->first;
    fill.pending.reset();
  } else {
    // Lists that measure their rows take part; any change of their rows or windows ends a
    // finished run's rest.
    std::uint64_t shape = 0xcbf29ce484222325ull;
    const auto mix = [&](std::uint64_t v) { shape = (shape ^ v) * 0x100000001b3ull; };
    std::uint64_t shortfall = 0;
    for (auto& [path, list] : commit.virtual_lists) {
      if (!list.wide_margin) continue;
      mix(list.keys.size());
      mix(list.window_start);
      mix(list.window_end);
      if (!wants_window(path, list)) continue;
      e.unfilled = true;
      const auto id = tree.path_ids.find(list.scroll_path);
      if (id != tree.path_ids.end())
        if (const auto st = scroll.states.find(id->second); st != scroll.states.end()) {
          const auto tag = st->second.mode.tag();
          e.restart = e.restart || (tag >= 2 && tag <= 4) || st->second.mode.record.touching;
        }
      if (fill.state == fl::FillState::Filling && fill.frames >= 12) {
        const auto [to_end, offset] = virtual_list::window::virtual_window_offset(tree, scroll, list);
        shortfall += list.unfilled(to_end, offset);
      }
    }
    e.shortfall = shortfall;
    if (shape != scroll.fill_shape) {
      scroll.fill_shape = shape;
      fill.settled = false;
    }
  }
  bool remount = false;
  auto effects = fill.step(e).into_iter();
  while (auto effect = effects.next()) {
    if (std::holds_alternative<fl::Remount>(*effect))
      remount = true;
    else
      frame.schedule_delay(std::get<fl::WakeAt>(*effect).at - clock, clock);
  }
  return remount || fill.state == fl::FillState::Filling;
}

}  // namespace veda::runtime
