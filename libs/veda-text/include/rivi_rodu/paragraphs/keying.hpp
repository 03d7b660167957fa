#pragma once
// The memos of paragraph keying: one remembered line scan and one text difference.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rivi_rodu::paragraphs::keying {

// The scan of one byte range of one text (by identity: address and length).
struct LineScan {
  const char* text = nullptr;
  std::size_t len = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::uint32_t> ends;  // per line, relative to start
  std::vector<std::uint8_t> flags;  // bit 0 printable ASCII, bit 1 also a letter
};

// The common prefix and suffix of two texts, by identity.
struct TextDiff {
  const char* old_text = nullptr;
  std::size_t old_len = 0;
  const char* new_text = nullptr;
  std::size_t new_len = 0;
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

}  // namespace rivi_rodu::paragraphs::keying
