#pragma once
// The text of a model, kept in chunks of at most `LEAF` bytes. Each chunk counts its line
// feeds, scalar values and UTF-16 units, and indexed sums over the chunks answer positions,
// lines and offsets in O(log n), so an edit anywhere moves one chunk's bytes, not the text's.
// Copies share chunks until one of them writes. The whole text as one string is built only
// when a reader asks for it, and kept until the next edit. Every chunk and that flat copy
// are zeroed when they are released. Reads keep caches, so a store is read on one thread at
// a time, like the model that holds it.
#include <dudo_veru/records.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dudo_veru {

class TextStore {
 public:
  static constexpr std::size_t LEAF = 4096;

  TextStore() = default;
  explicit TextStore(std::string_view text) { assign(text); }
  TextStore(const TextStore& other);
  TextStore(TextStore&& other) noexcept;
  TextStore& operator=(const TextStore& other);
  TextStore& operator=(TextStore&& other) noexcept;
  // The taken string is zeroed as it goes.
  TextStore& operator=(Wiped&& text);
  TextStore& operator=(const Wiped& text);
  ~TextStore();

  std::size_t size() const { return total_.bytes; }
  bool empty() const { return size() == 0; }
  // The whole text; valid until the next edit.
  std::string_view view() const;
  const char* data() const { return view().data(); }

  void assign(std::string_view text);
  void append(std::string_view text) { splice(size(), 0, text); }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void insert(std::size_t at, std::string_view text) { splice(at, 0, text); }
  void erase(std::size_t at, std::size_t count) { splice(at, count, std::string_view()); }
  // Replaces [at, at + count) by the text; at and count are clamped to the text.
  void splice(std::size_t at, std::size_t count, std::string_view text);
  // The same with another store's text, whose chunks are shared when it is long.
  void splice(std::size_t at, std::size_t count, const TextStore& text);
  void clear();
  void reserve(std::size_t) {}

  // --- range queries: none of them builds the whole text -----------------------------
  char at(std::size_t i) const;
  // The bytes [pos, pos + len), clamped.
  Wiped slice(std::size_t pos, std::size_t len) const;
  // The bytes [pos, pos + len), clamped, as a store that shares the chunks lying wholly
  // inside them.
  TextStore sub(std::size_t pos, std::size_t len) const;
  // Whether the bytes at pos are exactly the text.
  bool equal_at(std::size_t pos, std::string_view text) const;
  bool equal_at(std::size_t pos, const TextStore& text) const;
  // On a character start or at the end. Without continuation bytes (every byte a scalar)
  // each position is one, which the sums tell at once.
  bool on_boundary(std::size_t p) const { return ascii() ? p <= size() : on_boundary_slow(p); }
  // Clamped to the text and stepped back to a lead byte.
  std::size_t floor_char(std::size_t p) const { return ascii() ? (p < size() ? p : size()) : floor_char_slow(p); }
  // Line feeds in the whole text, and before a position.
  std::size_t lines() const { return total_.lines; }
  std::size_t lines_before(std::size_t pos) const;
  std::size_t lines_in(std::size_t pos, std::size_t len) const;
  // The offset of the line feed that ends line `index` (0-based), or the length.
  std::size_t line_feed(std::size_t index) const;
  // Just after the last line feed before p, or 0; the next line feed at or after p, or the
  // length.
  std::size_t line_start(std::size_t p) const;
  std::size_t line_end(std::size_t p) const;
  // Scalar values and UTF-16 units before a position (on a character boundary).
  std::size_t scalars_before(std::size_t pos) const;
  std::size_t utf16_before(std::size_t pos) const;
  // The byte offset after n scalar values or n UTF-16 units, or the length.
  std::size_t after_scalars(std::size_t n) const;
  std::size_t after_utf16(std::size_t n) const;
  // The chunk that holds pos (the last one for the end) and the offset it starts at.
  std::string_view chunk_at(std::size_t pos, std::size_t& start) const;
  // The lengths of the longest common prefix and suffix of two texts (the suffix at most
  // the shorter length); chunks the two share are passed over without reading them.
  static std::size_t common_start(const TextStore& a, const TextStore& b);
  static std::size_t common_end(const TextStore& a, const TextStore& b);
  // How many times the whole text was built; for tests of the edit paths.
  std::size_t flattens() const { return flattens_; }

  friend bool operator==(const TextStore& a, const TextStore& b) { return a.view() == b.view(); }
  friend bool operator==(const TextStore& a, std::string_view b) { return a.view() == b; }

 private:
  struct Leaf;
  struct Counts {
    std::size_t bytes = 0, lines = 0, scalars = 0, wide = 0;
    void add(const Counts& o) {
      bytes += o.bytes, lines += o.lines, scalars += o.scalars, wide += o.wide;
    }
    void sub(const Counts& o) {
      bytes -= o.bytes, lines -= o.lines, scalars -= o.scalars, wide -= o.wide;
    }
  };
  struct Found {
    std::size_t leaf = 0;
    Counts before;  // sums of the chunks before it
  };
  static Counts count_of(std::string_view bytes);
  static std::shared_ptr<Leaf> leaf_of(std::string_view bytes);
  // The chunk whose key range holds `key`: the one with before <= key < before + own, the
  // last one past the end. `which` picks bytes (0), lines (1), scalars (2) or UTF-16 (3).
  Found find(int which, std::size_t key) const;
  template <int Which>
  Found find_by(std::size_t key) const;
  bool ascii() const { return total_.scalars == total_.bytes; }
  bool on_boundary_slow(std::size_t p) const;
  std::size_t floor_char_slow(std::size_t p) const;
  std::string_view leaf_view(std::size_t i) const;
  void rebuild_sums();
  void add_sum(std::size_t leaf, const Counts& delta, bool negative);
  Leaf& own(std::size_t i);
  void dirty() { flat_ok_ = false; }

  std::vector<std::shared_ptr<Leaf>> leaves_;
  std::vector<Counts> sums_;  // indexed sums over leaves_, 1-based
  Counts total_;
  mutable Wiped flat_;
  mutable bool flat_ok_ = false;
  mutable std::size_t flattens_ = 0;
  // The chunk found last by byte position, while the chunks before it are unchanged.
  mutable Found hint_;
  mutable bool hint_ok_ = false;
  // The line count before the position asked for last, while the text before it is unchanged.
  std::size_t remember_lines(std::size_t pos, std::size_t lines) const;
  // Line feeds in a short range, read chunk by chunk.
  std::size_t count_near(std::size_t pos, std::size_t len) const;
  mutable std::size_t line_hint_pos_ = 0;
  mutable std::size_t line_hint_lines_ = 0;
  mutable bool line_hint_ok_ = false;
};

}  // namespace dudo_veru
