// The in-memory clipboard and its board.
#include <veda/host/clipboard/memory.hpp>

#include <veda/el/input.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda/runtime/core.hpp>

namespace veda::clipboard {

std::optional<std::string> Board::set_text(std::string_view text, bool) {
  if (refusal) return refusal;
  content = ClipboardContent::make(text);
  ++change_count_;
  return std::nullopt;
}

std::optional<dudo_veru::Wiped> Board::get_text() {
  if (!content) return std::nullopt;
  const bool text_only = !content->html && !content->rtf && !content->image && content->files.empty();
  if (content->text.empty() && !text_only) return std::nullopt;
  return content->text;
}

bool Board::clear() {
  content.reset();
  ++change_count_;
  return true;
}

std::optional<std::string> Board::write_rich(const ClipboardContent& next) {
  if (refusal) return refusal;
  content = next;
  ++change_count_;
  return std::nullopt;
}

std::optional<ClipboardContent> Board::read_rich(std::uint8_t forms) {
  if (!content) return std::nullopt;
  ClipboardContent copy = *content;
  if (forms >= 2) return copy;
  return std::move(copy).text_forms();
}

std::optional<ClipboardContent> MemoryClipboard::answer(const Purpose& purpose) {
  if (on_answer) on_answer(purpose);
  const std::lock_guard lock(mutex_);
  memory_.core.tick_at(memory_.board, clock_->now());
  auto reply = memory_.core.answer(memory_.board, purpose);
  if (!reply) return std::nullopt;
  return std::move(reply->content);
}

void MemoryClipboard::handle(Request request) {
  const std::lock_guard lock(mutex_);
  memory_.core.tick_at(memory_.board, clock_->now());
  memory_.core.handle(memory_.board, std::move(request), clock_->now());
}

std::uint8_t paste_forms(const runtime::RuntimeCore& core, const std::optional<std::string>& target) {
  return core.paste_forms(target);
}

void use_memory(runtime::RuntimeCore& core, std::shared_ptr<MemoryClipboard> memory) {
  core.text_input.memory_clipboard = std::move(memory);
  core.text_input.serve_memory_clipboard = flush_memory;
}

void flush_memory(runtime::RuntimeCore& core) {
  const auto& memory = core.text_input.memory_clipboard;
  if (!memory) return;
  namespace act = runtime::input::action;
  if (std::exchange(core.latched.clipboard_clear, false)) memory->handle(Request{Request::Clear{nullptr}});
  if (auto write = std::exchange(core.clipboard, std::nullopt)) {
    if (write->unwritten) write->unwritten->slot()->bind(Route{Route::Memory{memory}});
    memory->handle(Request{Request::Write{std::move(*write), std::nullopt}});
  }
  if (auto paste = std::exchange(core.latched.paste, std::nullopt)) {
    const Purpose purpose{Purpose::Paste{paste->path, paste_forms(core, paste->path)}};
    if (auto content = memory->answer(purpose))
      core.frame.actions.push(act::Action{act::Paste{std::move(*content), act::PasteTarget{paste->path}}});
  }
  for (const std::uint64_t id : std::exchange(core.latched.clipboard_read_ids, {}))
    if (auto content = memory->answer(Purpose{Purpose::Read{id}}))
      core.frame.actions.push(act::Action{act::ClipboardRead{std::move(*content), id}});
}

}  // namespace veda::clipboard
