#include <veda/runtime/core.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/rewind.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/fonts/families.hpp>
#include <rivi_rodu/text_system.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "input/paste_route.hpp"

namespace veda::runtime {

std::uint8_t latch::merge_app_command(std::uint8_t pending, std::uint8_t requested) {
  if (pending == NO_COMMAND) return requested;
  if (requested != NO_COMMAND && requested >= pending) return requested;
  return pending;
}

std::uint8_t latch::merge_leave(std::uint8_t pending, std::uint8_t requested) {
  if (requested == NO_LEAVE) return pending;
  if (pending == NO_LEAVE || requested > pending) return requested;
  return pending;
}

namespace {

std::string_view dialog_kind_name(file_dialog::FileDialogKind kind) {
  switch (kind) {
    case file_dialog::FileDialogKind::Open: return "open";
    case file_dialog::FileDialogKind::Save: return "save";
    case file_dialog::FileDialogKind::Folder: return "folder";
  }
  return "open";
}

// A synthesized key is queued as a framework-made key action; a paste read is for the target
// input routing names.
void latch_queue_key(RuntimeCore& core, dudo_veru::keys::KeyEvent event) {
  core.frame.actions.push(input::action::Action{input::action::Key{std::move(event), true, false}});
}

input::action::PasteTarget latch_paste_target(const RuntimeCore& core) { return input::paste_route::current_target(core); }

// A pending write the clipboard worker already holds a share of is being written.
bool clipboard_in_flight(const std::optional<clipboard::ClipboardWrite>& write) {
  return write && write->unwritten && write->unwritten.use_count() > 1;
}

// The window requests of caption buttons, unhandled menu keys and handlers, for the host: a
// minimize sets the request bit (the base bit stays), a zoom toggles once, a quit replaces a
// pending close, and a close waits behind any pending action. Every close, loop end or quit
// also raises the leave request, which overlays act on and the window's shell takes the loop
// end from (closes and quits it carries out as window actions).
void latch_window_requests(window_requests::HostState& host, el::Tx& tx) {
  if (std::exchange(tx.minimize_request, std::uint64_t{0}) != 0)
    host.window_request = (host.window_request & 2) != 0 ? 3 : 1;
  if (std::exchange(tx.zoom_toggle, false)) host.zoom_toggle = true;
  // The transaction counts 1 close, 2 end the loop, 3 quit; the window action 0 close, 1 quit;
  // the leave request 0 close, 1 end the loop, 2 quit.
  const std::uint8_t action = std::exchange(tx.window_action, std::uint8_t{0});
  const bool close = std::exchange(tx.close_request, std::uint8_t{255}) != 255 || action == 1;
  if (action == 3)
    host.window_action = 1;
  else if (close && !host.window_action)
    host.window_action = 0;
  std::uint8_t leave = 255;
  if (action >= 1 && action <= 3) leave = static_cast<std::uint8_t>(action - 1);
  else if (close) leave = 0;
  host.leave_request = latch::merge_leave(host.leave_request, leave);
}

}  // namespace

void RuntimeCore::latch_after_picks(driver::AppDriver& app, States states, el::Tx& tx) {
  (void)states;
  // 1. App command.
  latched.app_command = latch::merge_app_command(latched.app_command, std::exchange(tx.app_command, latch::NO_COMMAND));

  // 2. Host request and title-bar bits.
  // The base bit (2) is kept: a request never clears it.
  if (std::exchange(tx.host_request, false)) host.window_request = (host.window_request & 2) != 0 ? 3 : 1;
  latched.title_bar_bits |= std::exchange(tx.title_bar_bits, 0);
  latch_window_requests(host, tx);

  // 3. Synthesized keys, in order.
  for (auto& event : std::exchange(tx.key_events, {})) latch_queue_key(*this, std::move(event));

  // 4. Playground requests go to the attached playground.
  if (!tx.playground_requests.empty()) {
    auto boxed = std::exchange(tx.playground_requests, {});
    if (driver::PlaygroundDriver* playground = app.playground_mut()) {
      std::vector<playground::Request> requests;
      requests.reserve(boxed.size());
      for (auto& r : boxed)
        if (r) requests.push_back(std::move(*r));
      if (!requests.empty()) {
        playground->request(std::move(requests));
        commit.rebuild = true;
        frame.commit_pending = true;
      }
    }
  }

  // 5. Memo invalidation.
  if (!tx.evict_memo_prefixes.empty()) {
    for (const auto& prefix : std::exchange(tx.evict_memo_prefixes, {})) commit.memo.evict_prefix(prefix);
    commit.rebuild = true;
  }

  // 6. URLs to open.
  if (!tx.links.empty()) host.open_urls(std::exchange(tx.links, {}));

  // 7. Clipboard clear.
  if (std::exchange(tx.clipboard_clear, false)) {
    if (!clipboard_in_flight(clipboard)) clipboard.reset();
    latched.clipboard_clear = true;
    latched.copied_pills.reset();
  }

  // 8. Clipboard write: the new content replaces (and so releases) any earlier one. HTML
  // copied without its plain text may carry pills: their text and ranges are kept for the
  // paste that brings them back.
  if (tx.copy) {
    clipboard::ClipboardWrite write;
    write.content = std::move(*tx.copy);
    tx.copy.reset();
    tx.copy_marker.reset();
    clipboard = std::move(write);
    latched.copied_pills.reset();
    const auto& copied = clipboard->content;
    if (copied.html && copied.text.empty() && copied.html->view().find("<span data-pill=") != std::string_view::npos) {
      const auto model = dudo_veru::TextEdit::from_html(copied.html->view());
      if (auto pills = model.pills(); !pills.empty())
        latched.copied_pills = latch::CopiedPills{std::string(model.text.view()), std::move(pills)};
    }
  }

  // 9. Paste.
  if (std::exchange(tx.paste, false)) latched.paste = latch_paste_target(*this);

  // 10. Clipboard reads.
  for (auto& read : std::exchange(tx.clipboard_reads, {})) {
    if (!read) continue;
    const std::uint64_t id = ++latched.clipboard_read_counter;
    latched.clipboard_reads.emplace_back(id, std::move(read));
    latched.clipboard_read_ids.push_back(id);
  }

  // 11. Pop-up menus.
  popups.extend(tx.popup_calls);

  // 12. File dialogs: one open at a time, none from an overlay.
  for (auto& cell : std::exchange(tx.file_dialog_calls, {})) {
    if (!cell) continue;
    file_dialog::Call call = std::move(*cell);
    const std::uint64_t id = ++latched.file_dialog_counter;
    latched.file_dialog_callbacks.emplace_back(id, std::move(call.callback));
    auto refuse = [&](std::string_view why) {
      frame.actions.push(input::action::Action{
          input::action::FileDialog{file_dialog::FileDialogError{std::string(why)}, id}});
    };
    if (overlay) {
      trace_event_dyn(event_log::TextEvent("file-dialog:overlay"));
      refuse(latch::OVERLAY_FILE_DIALOG);
    } else if (!host.file_dialog) {
      const auto kind = call.options.kind;
      const std::string event = std::string("file-dialog:open:") + std::string(dialog_kind_name(kind));
      trace_event_dyn(event_log::TextEvent(event));
      host.file_dialog = window_requests::FileDialogSlot{true, std::move(call.options), id, kind};
    } else {
      trace_event_dyn(event_log::TextEvent("file-dialog:busy"));
      refuse(latch::FILE_DIALOG_BUSY);
    }
  }

  // 13. Font smoothing.
  if (const std::uint8_t mode = std::exchange(tx.font_smoothing, 255); mode != 255 && mode != font_smoothing) {
    font_smoothing = mode;
    if (text) text->set_font_smoothing(mode);
    commit.rebuild = true;
  }

  // 14. Font families: the proportional list changes, the monospace list stays.
  if (tx.font_family) {
    const auto& chosen = rivi_rodu::fonts::families::chosen();
    const std::string mono = chosen.pair ? chosen.pair->second : std::string();
    rivi_rodu::fonts::families::choose_families(*tx.font_family, mono);
    tx.font_family.reset();
    follow_font_families();
  }

  // 15. Appearance: 0 light, 1 dark.
  if (const std::uint8_t appearance = std::exchange(tx.appearance, 2); appearance != 2) {
    const bool want_dark = appearance != 0;
    if (paint.dark != want_dark) {
      paint.dark = want_dark;
      commit.rebuild = true;
    }
  }

  // 16. Rewind: the transaction asks for a fresh tape.
  if (std::exchange(tx.rewind, false)) motion.rewind = std::make_shared<motion::tracks::GuardedTape>();

  // 17. Focus requests stay in the transaction: the frame's pending transaction carries
  // them to the frame step until focus latching takes them here.

  // 18. Window title.
  if (tx.window_title) {
    auto [title, send] = window_requests::Title::step(std::move(host.title),
                                                      window_requests::Title::Request{std::move(tx.window_title->first)});
    host.title = std::move(title);
    (void)send;
    tx.window_title.reset();
  }

  // 19. Host text request.
  if (tx.host_text) {
    latched.host_text = latch::HostText{std::move(*tx.host_text), now_clock()};
    tx.host_text.reset();
    ++latched.host_requests;
  }

  // 20. Viewport request: the first flag stays unless the request gives a kind, the second
  // stays set once set.
  if (tx.viewport) {
    latch::ViewportRequest request;
    request.values = *tx.viewport;
    tx.viewport.reset();
    if (latched.viewport) {
      if (!request.kind) request.first = latched.viewport->first;
      request.second = request.second || latched.viewport->second;
    }
    latched.viewport = request;
  }

  // 21. An in-memory clipboard answers at once: its replies join the action queue.
  if (text_input.serve_memory_clipboard) text_input.serve_memory_clipboard(*this);
}

bool RuntimeCore::follow_font_families() {
  if (!text) return false;
  const bool chosen = text->follow_chosen();
  const bool faces = text->follow_full_faces();
  if (!chosen && !faces) return false;
  for (Node& node : tree.nodes) node.text_layout = {};
  commit.memo.drop_all();
  commit.layout.mark_all_dirty();
  commit.rebuild = true;
  commit.relayout = true;
  return true;
}

}  // namespace veda::runtime
