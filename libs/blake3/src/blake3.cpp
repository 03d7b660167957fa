#include <blake3/blake3.hpp>

#include <algorithm>
#include <cstring>

namespace blake3 {
namespace {

constexpr std::array<std::uint32_t, 8> IV = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::array<std::size_t, 16> PERMUTATION = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
constexpr std::size_t BLOCK_LEN = 64;
constexpr std::size_t CHUNK_LEN = 1024;

enum Flag : std::uint32_t {
  CHUNK_START = 1, CHUNK_END = 2, PARENT = 4, ROOT = 8, KEYED_HASH = 16, DERIVE_KEY_CONTEXT = 32,
  DERIVE_KEY_MATERIAL = 64
};

using Words = std::array<std::uint32_t, 8>;
using Block = std::array<std::uint32_t, 16>;

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void g(Block& s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

void round_of(Block& s, const Block& m) {
  g(s, 0, 4, 8, 12, m[0], m[1]);
  g(s, 1, 5, 9, 13, m[2], m[3]);
  g(s, 2, 6, 10, 14, m[4], m[5]);
  g(s, 3, 7, 11, 15, m[6], m[7]);
  g(s, 0, 5, 10, 15, m[8], m[9]);
  g(s, 1, 6, 11, 12, m[10], m[11]);
  g(s, 2, 7, 8, 13, m[12], m[13]);
  g(s, 3, 4, 9, 14, m[14], m[15]);
}

Block compress(const Words& cv, const Block& block, std::uint64_t counter, std::uint32_t block_len,
               std::uint32_t flags) {
  Block s = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7], IV[0], IV[1], IV[2], IV[3],
             static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32), block_len, flags};
  Block m = block;
  for (int r = 0; r < 7; ++r) {
    round_of(s, m);
    if (r == 6) break;
    Block permuted;
    for (std::size_t i = 0; i < 16; ++i) permuted[i] = m[PERMUTATION[i]];
    m = permuted;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

Block words_of(const std::uint8_t* bytes) {
  Block w;
  for (std::size_t i = 0; i < 16; ++i)
    w[i] = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 | std::uint32_t(bytes[4 * i + 2]) << 16 |
           std::uint32_t(bytes[4 * i + 3]) << 24;
  return w;
}

Words first_eight(const Block& b) {
  Words w;
  std::copy_n(b.begin(), 8, w.begin());
  return w;
}

// What the last compression of a node takes: its chaining value as a root or as a child.
struct Output {
  Words cv;
  Block block;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words chaining_value() const { return first_eight(compress(cv, block, counter, block_len, flags)); }
};

Output parent(const Words& left, const Words& right, const Words& key, std::uint32_t flags) {
  Block block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  return {key, block, 0, BLOCK_LEN, flags | PARENT};
}

}  // namespace

Hasher::Hasher() : Hasher(IV, 0) {}

Hasher::Hasher(const std::array<std::uint32_t, 8>& key, std::uint32_t flags) : key_(key), flags_(flags) {
  chunk_.cv = key;
}

Hasher Hasher::keyed(const std::array<std::uint8_t, KEY_LEN>& key) {
  std::array<std::uint8_t, 64> padded{};
  std::copy(key.begin(), key.end(), padded.begin());
  return Hasher(first_eight(words_of(padded.data())), KEYED_HASH);
}

Hasher Hasher::derive_key(std::string_view context) {
  Hasher context_hasher(IV, DERIVE_KEY_CONTEXT);
  context_hasher.update(context);
  const auto context_key = context_hasher.finalize();
  std::array<std::uint8_t, 64> padded{};
  std::copy(context_key.begin(), context_key.end(), padded.begin());
  return Hasher(first_eight(words_of(padded.data())), DERIVE_KEY_MATERIAL);
}

void Hasher::push_chunk(Words cv, std::uint64_t total_chunks) {
  // Each trailing zero bit of the chunk count closes one finished subtree.
  while ((total_chunks & 1) == 0) {
    cv = parent(stack_.back(), cv, key_, flags_).chaining_value();
    stack_.pop_back();
    total_chunks >>= 1;
  }
  stack_.push_back(cv);
}

Hasher& Hasher::update(std::string_view text) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Hasher& Hasher::update(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (chunk_.length() == CHUNK_LEN) {
      // A full chunk is finished only once more input shows it is not the last.
      Output out{chunk_.cv, words_of(chunk_.block.data()), chunk_.counter, chunk_.block_len,
                 flags_ | (chunk_.blocks_compressed == 0 ? CHUNK_START : 0u) | CHUNK_END};
      const auto total = chunk_.counter + 1;
      push_chunk(out.chaining_value(), total);
      chunk_ = Chunk{};
      chunk_.cv = key_;
      chunk_.counter = total;
    }
    if (chunk_.block_len == BLOCK_LEN) {
      const std::uint32_t start = chunk_.blocks_compressed == 0 ? CHUNK_START : 0u;
      chunk_.cv = first_eight(compress(chunk_.cv, words_of(chunk_.block.data()), chunk_.counter, BLOCK_LEN, flags_ | start));
      ++chunk_.blocks_compressed;
      chunk_.block.fill(0);
      chunk_.block_len = 0;
    }
    const auto take = std::min(BLOCK_LEN - chunk_.block_len, bytes.size());
    std::memcpy(chunk_.block.data() + chunk_.block_len, bytes.data(), take);
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    bytes = bytes.subspan(take);
  }
  return *this;
}

void Hasher::finalize(std::span<std::uint8_t> out, std::uint64_t seek) const {
  Output node{chunk_.cv, words_of(chunk_.block.data()), chunk_.counter, chunk_.block_len,
              flags_ | (chunk_.blocks_compressed == 0 ? CHUNK_START : 0u) | CHUNK_END};
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) node = parent(*it, node.chaining_value(), key_, flags_);
  std::uint64_t block_counter = seek / BLOCK_LEN;
  std::size_t skip = static_cast<std::size_t>(seek % BLOCK_LEN);
  std::size_t written = 0;
  while (written < out.size()) {
    const auto words = compress(node.cv, node.block, block_counter++, node.block_len, node.flags | ROOT);
    std::uint8_t bytes[64];
    for (std::size_t i = 0; i < 16; ++i)
      for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    const auto n = std::min(out.size() - written, BLOCK_LEN - skip);
    std::memcpy(out.data() + written, bytes + skip, n);
    written += n;
    skip = 0;
  }
}

Digest Hasher::finalize() const {
  Digest d;
  finalize(d);
  return d;
}

Digest hash(std::span<const std::uint8_t> bytes) { return Hasher().update(bytes).finalize(); }

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace blake3
