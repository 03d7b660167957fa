#pragma once
// The clipboard's worker side: what it keeps between requests (a concealed hold, the
// program's own pill-carrying copy) and how it answers them over a backend.
#include <veda/host/clipboard/client.hpp>
#include <veda/host/clipboard/secret.hpp>
#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::clipboard {

// What the core writes to and reads from: the native clipboard, or the in-memory board.
class Backend {
 public:
  virtual ~Backend() = default;
  // Plain text, with the exclude-from-history mark for concealed copies; an error message on
  // failure.
  virtual std::optional<std::string> set_text(std::string_view text, bool exclude_from_history) = 0;
  virtual std::optional<dudo_veru::Wiped> get_text() = 0;
  virtual bool clear() = 0;
  // Every form of the content in one write that keeps the old content when it fails.
  virtual std::optional<std::string> write_rich(const ClipboardContent& content) = 0;
  // The forms a read asks for (1 text forms, 2 all forms); none when there is nothing.
  virtual std::optional<ClipboardContent> read_rich(std::uint8_t forms) = 0;
  virtual std::int64_t change_count() = 0;
};

// A keyed 64-bit hash of clipboard text, keys drawn when the core is made.
struct TextHasher {
  std::array<std::uint64_t, 2> keys{};
  static TextHasher random();
  std::uint64_t operator()(std::string_view text) const;
};

struct Core {
  std::optional<secret::Hold> hold;
  std::optional<OwnPills> own_pills;
  std::optional<std::pair<base::Instant, std::uint32_t>> timer;
  std::uint32_t next_id = 0;
  TextHasher hasher = TextHasher::random();

  // One request of the worker loop; `now` dates a concealed copy's deadline.
  void handle(Backend& backend, Request request, base::Instant now);
  // A read: the content of the forms asked for, untrusted, with its own-pills mark.
  std::optional<Reply> answer(Backend& backend, const Purpose& purpose);
  void apply(Backend& backend, secret::HoldEvent event);
  void tick_at(Backend& backend, base::Instant now);
  bool unchanged(Backend& backend);
  void clear(Backend& backend, const std::shared_ptr<secret::Slot>& slot);

  // After a successful write: own pills, then a concealed copy's hold.
  void written(Backend& backend, const ClipboardWrite& write, std::optional<Notify> notify, base::Instant now);
  // A failed write: the slot hears the message, the window is told.
  static void failed(const ClipboardWrite& write, const std::optional<Notify>& notify, std::string_view message);
};

// The pills of HTML this program wrote: none without the pill marker.
std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> pills_of(std::string_view html);

}  // namespace veda::clipboard
