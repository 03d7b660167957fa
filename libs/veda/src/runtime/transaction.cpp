// Opening and closing transactions: the facts app code may read, and where its requests go.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/el/popup_menu.hpp>
#include <rivi_rodu/text_system.hpp>

#include <iterator>
#include <utility>

namespace veda::runtime {
namespace {

el::Tx fresh_tx(RuntimeCore& core, double now) {
  el::Tx tx;
  tx.now = now;
  const auto& focus = core.keyboard.focus.focus;
  if (focus.focused && focus.path)
    if (auto i = core.tree.index_of_path(*focus.path); i && core.tree.nodes[*i].key)
      tx.focused = *core.tree.nodes[*i].key;
  tx.modifiers = core.keyboard_options.held_modifiers;
  tx.a11y_active = core.a11y_active;
  tx.live_unsubscribed = core.frame.live.state == 0;
  if (core.frame.trace_channels || core.scene.trace() != nullptr) tx.trace_calls.emplace();
  return tx;
}

// What an update asks of the window that it does not already show.
bool update_needs_frame(const RuntimeCore& core, const el::Tx& tx, bool changed) {
  if (changed) return true;
  if (!tx.reveals.empty() || !tx.pages.empty() || !tx.scrolls.empty() || !tx.ends.empty()) return true;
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

}  // namespace veda::runtime
