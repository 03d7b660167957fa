// Least forms of the neighbouring frame work, until their own sources replace them.
#include "frame_neighbours.hpp"

#include <veda/el/tx.hpp>
#include <veda/file_dialog.hpp>
#include <veda/popup_menu.hpp>

namespace veda::runtime::frame_neighbours {

void run_pick_reads(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx) {
  (void)core;
  (void)driver;
  (void)tx;
}

void latch_after_picks(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx) {
  (void)driver;
  core.latch_focus(tx);
  if (std::exchange(tx.blur, false) && core.keyboard.focus.focus.focused) {
    core.latched_focus = {RuntimeCore::LatchedFocus::Kind::Blur, {}, 0, false};
    core.commit.rebuild = true;
  }
  if (tx.window_title) {
    auto [title, send] = window_requests::Title::step(std::move(core.host.title),
                                                      window_requests::Title::Request{tx.window_title->first});
    core.host.title = std::move(title);
    (void)send;
    tx.window_title.reset();
  }
  for (auto& call : tx.file_dialog_calls)
    if (call) core.host.file_dialogs.push_back(std::move(*call));
  tx.file_dialog_calls.clear();
  for (auto& call : tx.popup_calls)
    if (call) core.host.popups.pending.push_back(std::move(*call));
  tx.popup_calls.clear();
}

bool step_motion(RuntimeCore& core, driver::AppDriver& driver, bool snap, double interval) {
  core.motion_clock += interval * core.time_scale;
  core.scene.set_time(core.motion_clock);
  core.scene.present();
  return core.step_motion(driver, snap, 0);
}

}  // namespace veda::runtime::frame_neighbours
