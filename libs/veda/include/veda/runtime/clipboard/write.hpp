#pragma once
// A clipboard write a transaction recorded, waiting for the clipboard worker.
#include <base/clock.hpp>
#include <veda/el/clipboard/content.hpp>

#include <memory>
#include <optional>

namespace veda::clipboard::secret {
class Unwritten;
}

namespace veda::clipboard {

struct ClipboardWrite {
  ClipboardContent content;
  std::optional<base::Duration> conceal;  // present for a concealed copy: how long it is held
  // The secret slot of a concealed copy, held until the worker is done with the write.
  std::shared_ptr<secret::Unwritten> unwritten;
};

}  // namespace veda::clipboard
