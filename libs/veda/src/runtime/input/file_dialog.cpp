// File dialogs: at most one pending or open per window; the answer travels back as a queued
// action so that its callback runs at a frame step like any other handler.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>

#include <veda/el/tx.hpp>

#include <algorithm>
#include <cstdio>

namespace veda::runtime {
namespace {

namespace act = input::action;

std::string_view fd_answer(const file_dialog::FileDialogResult& result) {
  if (std::holds_alternative<file_dialog::FileDialogError>(result)) return "error";
  return std::get<0>(result) ? "path" : "cancel";
}

}  // namespace

std::optional<window_requests::FileDialogSlot> RuntimeCore::take_file_dialog() {
  if (!host.file_dialog || !host.file_dialog->pending) return std::nullopt;
  host.file_dialog->pending = false;
  return host.file_dialog;
}

void RuntimeCore::refuse_file_dialog(std::string_view message) {
  const auto taken = take_file_dialog();
  if (!taken) return;
  if (host.file_dialog && host.file_dialog->id == taken->id) host.file_dialog.reset();
  frame.actions.push(act::Action{act::FileDialog{file_dialog::FileDialogError{std::string(message)}, taken->id}});
}

bool RuntimeCore::run_file_dialog(States states, std::uint64_t id, const file_dialog::FileDialogResult& result,
                                  el::Tx& tx) {
  auto& callbacks = latched.file_dialog_callbacks;
  const auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const auto& e) { return e.first == id; });
  if (it == callbacks.end()) return false;
  const latch::FileDialogFn callback = std::move(it->second);
  callbacks.erase(it);
  // The answered dialog no longer holds the slot.
  if (host.file_dialog && host.file_dialog->id == id) host.file_dialog.reset();
  trace_event_dyn(event_log::TextEvent("file-dialog:answer:" + std::string(fd_answer(result))));
  if (callback) (*callback)(states, result, tx);
  return true;
}

void RuntimeCore::cancel_file_dialogs(driver::AppDriver& driver) {
  for (int pass = 0; pass < 64; ++pass) {
    // 1.
    if (host.file_dialog) {
      const std::uint64_t id = host.file_dialog->id;
      host.file_dialog.reset();
      frame.actions.push(act::Action{act::FileDialog{std::optional<std::filesystem::path>{}, id}});
    }
    // 2.
    std::optional<act::FileDialog> answer;
    frame.actions.retain([&](const act::Queued& q) {
      if (answer) return true;
      if (const auto* f = std::get_if<act::FileDialog>(&q.action.v)) {
        answer = *f;
        return false;
      }
      return true;
    });
    if (!answer) return;
    // 3.
    el::Tx tx = transaction(driver);
    run_file_dialog(driver.states(), answer->id, answer->answer, tx);
    run_pick_reads(driver, driver.states(), tx);
    latch_after_picks(driver, driver.states(), tx);
    input::action::merge(frame.pending, tx);
    commit.rebuild = true;
  }
  // 4.
  std::fprintf(stderr,
               "veda: file dialog callbacks kept asking for dialogs while their window went away; dropping %zu\n",
               latched.file_dialog_callbacks.size());
  host.file_dialog.reset();
  latched.file_dialog_callbacks.clear();
  frame.actions.retain([](const act::Queued& q) { return !std::holds_alternative<act::FileDialog>(q.action.v); });
}

}  // namespace veda::runtime
