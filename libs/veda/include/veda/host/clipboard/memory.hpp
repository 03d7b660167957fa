#pragma once
// A clipboard that lives in memory: the clipboard core over a board of its own, answered on
// the main thread at flush time, leaving the system pasteboard alone.
#include <veda/host/clipboard/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::clipboard {

// The in-memory pasteboard: one content and a count raised by every write and clear.
class Board final : public Backend {
 public:
  std::optional<ClipboardContent> content;
  std::uint64_t change_count_ = 0;
  std::optional<std::string> refusal;  // every write fails with it

  std::optional<std::string> set_text(std::string_view text, bool exclude_from_history) override;
  std::optional<dudo_veru::Wiped> get_text() override;
  bool clear() override;
  std::optional<std::string> write_rich(const ClipboardContent& content) override;
  std::optional<ClipboardContent> read_rich(std::uint8_t forms) override;
  std::int64_t change_count() override { return static_cast<std::int64_t>(change_count_); }
};

struct Memory {
  Core core;
  Board board;
};

class MemoryClipboard {
 public:
  explicit MemoryClipboard(const base::Clock& clock = base::real_clock()) : clock_(&clock) {}
  // The answer to a read, after the core's periodic check.
  std::optional<ClipboardContent> answer(const Purpose& purpose);
  void handle(Request request);
  // Hears each purpose as it is answered, for tests and tools; set before any answer.
  std::function<void(const Purpose&)> on_answer;
  // A look at the board, for tests and tools.
  template <class F>
  auto with_board(F&& f) {
    const std::lock_guard lock(mutex_);
    return f(memory_.board);
  }

 private:
  const base::Clock* clock_;
  std::mutex mutex_;
  Memory memory_;
};

// The in-memory twin of flushing a window's clipboard work to the worker: the clear, the
// write, then the paste and the reads, answered onto the action queue.
void flush_memory(runtime::RuntimeCore& core);
// Gives the runtime an in-memory clipboard in place of the system's, served at the end of
// each of its transactions and at the host's turn.
void use_memory(runtime::RuntimeCore& core, std::shared_ptr<MemoryClipboard> memory);
// The forms a paste into the target takes: 2 every form (the window), 1 text forms (a rich
// field), 0 plain text.
std::uint8_t paste_forms(const runtime::RuntimeCore& core, const std::optional<std::string>& target);

}  // namespace veda::clipboard
