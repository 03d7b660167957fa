#pragma once
// A window's side of the clipboard: the requests it sends to the clipboard worker and the
// replies that come back on its own channel.
#include <base/channel.hpp>
#include <veda/el/clipboard/content.hpp>
#include <veda/runtime/clipboard/write.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::clipboard::secret {
class Slot;
}
namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::input::action {
class ActionQueue;
}

namespace veda::clipboard {

class MemoryClipboard;

// Wakes a window's event loop; callable from any thread.
using WakeFn = std::shared_ptr<const std::function<void()>>;

// What a window is told when the worker finished a write of its own.
struct Notify {
  std::shared_ptr<std::atomic<bool>> flag;
  WakeFn wake;
};

// What a read is for: 0 Paste (into an input, with the forms to read), 1 Read (a
// transaction's pending read, always with all forms).
struct Purpose {
  struct Paste {
    std::optional<std::string> target;
    std::uint8_t forms = 0;  // 0 plain text only, 1 text forms, 2 all forms
    bool operator==(const Paste&) const = default;
  };
  struct Read {
    std::uint64_t id = 0;
    bool operator==(const Read&) const = default;
  };
  std::variant<Paste, Read> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Purpose&) const = default;
};

struct Reply {
  ClipboardContent content;
  Purpose purpose;
};

using ReplyChannel = std::shared_ptr<base::Channel<Reply>>;

// A request to the worker: 0 Shutdown, 1 Write, 2 Clear, 3 Read.
struct Request {
  struct Shutdown {};
  struct Write {
    ClipboardWrite write;
    std::optional<Notify> notify;
  };
  struct Clear {
    std::shared_ptr<secret::Slot> slot;  // may be null
  };
  struct Read {
    ReplyChannel reply;
    Purpose purpose;
    WakeFn wake;
  };
  std::variant<Shutdown, Write, Clear, Read> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
};

// Where a secret slot's later requests go: the worker (its request channel) or an in-memory
// clipboard.
struct Route {
  struct Native {
    std::shared_ptr<base::Channel<Request>> requests;
  };
  struct Memory {
    std::shared_ptr<MemoryClipboard> clipboard;
  };
  std::variant<Native, Memory> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
};

// The program's last HTML copy that carried pills, to recognise it when pasted back.
struct OwnPills {
  std::int64_t change_count = 0;  // the pasteboard's change count right after the write
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> pills;  // byte range, text
  std::uint64_t text_hash = 0;
  bool operator==(const OwnPills&) const = default;
};

// One per window and per overlay runtime. The reply channel's two ends are one shared
// channel here: the sending end is cloned into every read request.
struct Client {
  ReplyChannel reply_tx = std::make_shared<base::Channel<Reply>>();
  ReplyChannel reply_rx = reply_tx;
  WakeFn wake = std::make_shared<const std::function<void()>>([] {});  // replaced by the host's waker
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);

  // Sends the runtime's pending clipboard work: the clear, the write, the paste, the reads.
  void flush_core(runtime::RuntimeCore& core);
  // A paste into the focused input right away, for the paste key.
  void read_core(runtime::RuntimeCore& core);
  void read_for(Purpose purpose);
  // Takes the worker's replies into the queue; true when any arrived or a write of this
  // window was reported.
  bool receive_core(runtime::input::action::ActionQueue& queue);
};

}  // namespace veda::clipboard
