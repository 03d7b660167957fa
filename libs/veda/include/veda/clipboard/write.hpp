#pragma once
// A clipboard write waiting for the clipboard worker.
#include <veda/clipboard/content.hpp>

#include <cstdint>

namespace veda::clipboard {

struct ClipboardWrite {
  ClipboardContent content;
  std::uint64_t marker = 0;
};

}  // namespace veda::clipboard
