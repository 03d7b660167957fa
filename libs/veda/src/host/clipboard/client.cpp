// A window's clipboard client: its pending work out to the worker or the in-memory
// clipboard, the replies back into its action queue.
#include <veda/host/clipboard/client.hpp>

#include <veda/host/clipboard/memory.hpp>
#include <veda/host/clipboard/native.hpp>
#include <veda/runtime/core.hpp>
#include "runtime/input/paste_route.hpp"

namespace veda::clipboard {

void Client::flush_core(runtime::RuntimeCore& core) {
  if (core.text_input.memory_clipboard) {
    flush_memory(core);
    return;
  }
  if (std::exchange(core.latched.clipboard_clear, false) && native::started())
    native::send(Request{Request::Clear{nullptr}});
  if (auto write = std::exchange(core.clipboard, std::nullopt)) {
    if (write->unwritten)
      if (auto ch = native::requests()) write->unwritten->slot()->bind(Route{Route::Native{ch}});
    native::send(Request{Request::Write{std::move(*write), Notify{flag, wake}}});
  }
  if (auto paste = std::exchange(core.latched.paste, std::nullopt))
    read_for(Purpose{Purpose::Paste{paste->path, paste_forms(core, paste->path)}});
  for (const std::uint64_t id : std::exchange(core.latched.clipboard_read_ids, {})) read_for(Purpose{Purpose::Read{id}});
}

void Client::read_core(runtime::RuntimeCore& core) {
  const auto target = runtime::input::paste_route::current_target(core).path;
  const Purpose purpose{Purpose::Paste{target, paste_forms(core, target)}};
  if (const auto& memory = core.text_input.memory_clipboard) {
    if (auto content = memory->answer(purpose)) {
      reply_tx->try_send(Reply{std::move(*content), purpose});
      if (wake && *wake) (*wake)();
    }
    return;
  }
  read_for(purpose);
}

bool Client::receive_core(runtime::input::action::ActionQueue& queue) {
  namespace act = runtime::input::action;
  const bool raised = flag->exchange(false);
  bool any = false;
  while (auto reply = reply_rx->try_recv()) {
    any = true;
    if (const auto* read = std::get_if<Purpose::Read>(&reply->purpose.v)) {
      queue.push(act::Action{act::ClipboardRead{std::move(reply->content), read->id}});
    } else {
      const auto& paste = std::get<Purpose::Paste>(reply->purpose.v);
      queue.push(act::Action{act::Paste{std::move(reply->content), act::PasteTarget{paste.target}}});
    }
  }
  return any || raised;
}

}  // namespace veda::clipboard
