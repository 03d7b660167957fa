#pragma once
// The BLAKE3 digest: incremental hashing, keyed hashing, key derivation and output of any
// length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace blake3 {

inline constexpr std::size_t OUT_LEN = 32;
inline constexpr std::size_t KEY_LEN = 32;

using Digest = std::array<std::uint8_t, OUT_LEN>;

class Hasher {
 public:
  Hasher();
  // A keyed hasher (a MAC).
  static Hasher keyed(const std::array<std::uint8_t, KEY_LEN>& key);
  // A hasher whose output is a key derived from the material it is given under this context.
  static Hasher derive_key(std::string_view context);

  Hasher& update(std::span<const std::uint8_t> bytes);
  Hasher& update(std::string_view text);
  // The first 32 bytes of the output.
  Digest finalize() const;
  // Output bytes from `seek` on; any length. The hasher may go on taking input.
  void finalize(std::span<std::uint8_t> out, std::uint64_t seek = 0) const;

 private:
  struct Chunk {
    std::array<std::uint32_t, 8> cv{};
    std::uint64_t counter = 0;
    std::array<std::uint8_t, 64> block{};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;
    std::size_t length() const { return 64 * std::size_t(blocks_compressed) + block_len; }
  };
  Hasher(const std::array<std::uint32_t, 8>& key, std::uint32_t flags);
  void push_chunk(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks);

  std::array<std::uint32_t, 8> key_{};
  std::uint32_t flags_ = 0;
  Chunk chunk_;
  std::vector<std::array<std::uint32_t, 8>> stack_;
};

// The 32-byte hash of the bytes.
Digest hash(std::span<const std::uint8_t> bytes);
// Lower-case hex of bytes.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace blake3
