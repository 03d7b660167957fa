// Opening and closing transactions: the facts app code may read, and where its requests go.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/transaction.hpp>

#include <veda/el/tx.hpp>
#include <veda/file_dialog.hpp>
#include <veda/playground/request.hpp>
#include <veda/popup_menu.hpp>
#include <rivi_rodu/text_system.hpp>

#include <iterator>
#include <utility>

namespace veda::runtime {
namespace {

template <class T>
void tx_append(std::vector<T>& into, std::vector<T>& from) {
  if (into.empty()) {
    into = std::move(from);
  } else {
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
  from.clear();
}

template <class T>
void tx_take_latest(std::optional<T>& into, std::optional<T>& from) {
  if (from) into = std::move(from);
  from.reset();
}

}  // namespace

void input::action::merge(el::Tx& into, el::Tx& from) {
  tx_append(into.live_growth, from.live_growth);
  tx_append(into.reveals, from.reveals);
  tx_append(into.pages, from.pages);
  tx_append(into.scrolls, from.scrolls);
  tx_append(into.wakes, from.wakes);
  tx_append(into.clipboard_reads, from.clipboard_reads);
  tx_append(into.pick_reads, from.pick_reads);
  tx_append(into.text_flights, from.text_flights);
  tx_append(into.launch_captures, from.launch_captures);
  tx_append(into.evict_memo_prefixes, from.evict_memo_prefixes);
  tx_append(into.key_events, from.key_events);
  tx_append(into.links, from.links);
  tx_append(into.popup_calls, from.popup_calls);
  tx_append(into.file_dialog_calls, from.file_dialog_calls);
  tx_append(into.playground_requests, from.playground_requests);
  tx_append(into.tail_handoffs, from.tail_handoffs);
  if (from.trace_calls) {
    if (!into.trace_calls) into.trace_calls.emplace();
    tx_append(into.trace_calls->calls, from.trace_calls->calls);
    tx_append(into.trace_calls->events, from.trace_calls->events);
    from.trace_calls.reset();
  }
  if (from.copy) {
    into.copy = std::move(from.copy);
    into.copy_marker = from.copy_marker;
    from.copy.reset();
  }
  tx_take_latest(into.focus_request, from.focus_request);
  tx_take_latest(into.select_request, from.select_request);
  tx_take_latest(into.font_family, from.font_family);
  tx_take_latest(into.window_title, from.window_title);
  tx_take_latest(into.window_frame, from.window_frame);
  tx_take_latest(into.host_text, from.host_text);
  tx_take_latest(into.viewport, from.viewport);
  tx_take_latest(into.paint_spring, from.paint_spring);
  if (from.window_request != 0) into.window_request = std::exchange(from.window_request, 0);
  if (from.minimize_request != 0) into.minimize_request = std::exchange(from.minimize_request, 0);
  if (from.appearance != 2) into.appearance = std::exchange(from.appearance, 2);
  if (from.font_smoothing != 255) into.font_smoothing = std::exchange(from.font_smoothing, 255);
  if (from.close_request != 255) into.close_request = std::exchange(from.close_request, 255);
  // Of two app commands the larger wins; 255 is none and never overrides.
  if (from.app_command != 255 && (into.app_command == 255 || from.app_command > into.app_command))
    into.app_command = from.app_command;
  from.app_command = 255;
  if (from.window_action != 0) into.window_action = std::exchange(from.window_action, 0);
  if (from.refresh_level > into.refresh_level) into.refresh_level = from.refresh_level;
  from.refresh_level = 0;
  into.clipboard_clear |= std::exchange(from.clipboard_clear, false);
  into.paste |= std::exchange(from.paste, false);
  into.select_drag |= std::exchange(from.select_drag, false);
  into.drop_focus |= std::exchange(from.drop_focus, false);
  into.blur |= std::exchange(from.blur, false);
  into.rewind |= std::exchange(from.rewind, false);
  into.state_changed |= std::exchange(from.state_changed, false);
  into.frame_request |= std::exchange(from.frame_request, false);
  into.zoom_toggle |= std::exchange(from.zoom_toggle, false);
  into.host_request |= std::exchange(from.host_request, false);
  into.app_changed |= std::exchange(from.app_changed, false);
  into.title_bar_bits |= std::exchange(from.title_bar_bits, std::uint8_t{0});
}

namespace {

el::Tx fresh_tx(RuntimeCore& core, double now) {
  el::Tx tx;
  tx.now = now;
  const auto& focus = core.keyboard.focus.focus;
  if (focus.focused && focus.path)
    if (auto i = core.tree.index_of_path(*focus.path); i && core.tree.nodes[*i].key)
      tx.focused = *core.tree.nodes[*i].key;
  tx.modifiers = core.keyboard_options.held_modifiers;
  tx.live_unsubscribed = core.frame.live.state == 0;
  if (core.frame.trace_channels || core.scene.trace() != nullptr) tx.trace_calls.emplace();
  return tx;
}

// What an update asks of the window that it does not already show.
bool update_needs_frame(const RuntimeCore& core, const el::Tx& tx, bool changed) {
  if (changed) return true;
  if (!tx.reveals.empty() || !tx.pages.empty() || !tx.scrolls.empty()) return true;
  if (tx.select_request || tx.focus_request) return true;
  if (tx.appearance != 2 && (tx.appearance != 0) != core.paint.dark) return true;
  if (tx.font_smoothing != 255 && tx.font_smoothing != core.font_smoothing) return true;
  if (tx.window_title &&
      (tx.window_title->first != core.host.title.text || !tx.window_title->second.empty()))
    return true;
  return tx.drop_focus && core.keyboard.focus.focus.focused;
}

}  // namespace

el::Tx RuntimeCore::transaction(driver::AppDriver& driver) {
  (void)driver;
  return fresh_tx(*this, clock);
}

el::Tx RuntimeCore::begin_update(driver::AppDriver& driver) {
  (void)driver;
  return fresh_tx(*this, now_clock());
}

std::pair<bool, std::uint64_t> RuntimeCore::finish_update(driver::AppDriver& driver, el::Tx tx, bool changed_state,
                                                          bool want_request) {
  const bool needs_frame = update_needs_frame(*this, tx, changed_state);
  const std::uint64_t request = want_request ? tx.window_request : 0;
  run_pick_reads(driver, driver.states(), tx);
  latch_after_picks(driver, driver.states(), tx);
  std::uint64_t answered = 0;
  if (want_request && request != 0 && tx.window_request == request) {
    answered = request;
    tx.window_request = 0;
  }
  input::action::merge(frame.pending, tx);
  if (changed_state) {
    commit.rebuild = true;
    changed = true;
  }
  return {needs_frame, answered};
}

void RuntimeCore::latch_focus(el::Tx& tx) {
  if (std::exchange(tx.drop_focus, false)) {
    if (keyboard.focus.focus.focused) {
      latched_focus = {LatchedFocus::Kind::Blur, {}, 0, false};
      commit.rebuild = true;
    } else if (latched_focus.kind == LatchedFocus::Kind::Path) {
      latched_focus = {};
    }
  }
  if (tx.focus_request) {
    el::tx::FocusRequest request = std::move(*tx.focus_request);
    tx.focus_request.reset();
    latched_focus = {LatchedFocus::Kind::Path, std::move(request.key), static_cast<std::uint8_t>(request.second),
                     request.flag};
    commit.rebuild = true;
  }
}

void RuntimeCore::sync_requested_focus() {
  switch (latched_focus.kind) {
    case LatchedFocus::Kind::None:
      return;
    case LatchedFocus::Kind::Blur:
      keyboard.focus.focus.focused = false;
      latched_focus = {};
      return;
    case LatchedFocus::Kind::Path:
      for (const Node& n : tree.nodes)
        if (n.key && *n.key == latched_focus.key) {
          keyboard.focus.focus = {true, latched_focus.flag, std::nullopt, n.path};
          latched_focus = {};
          return;
        }
      return;
  }
}

}  // namespace veda::runtime
