#pragma once
// An element's optional key. Keys of up to 23 bytes live inline and nothing in it points at
// itself, so an element moves its key as plain bytes: views move every element several times.
#include <base/same_bits.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veda::el {

// The key's text: a view that also converts to an owned string.
struct KeyView : std::string_view {
  explicit KeyView(std::string_view v) : std::string_view(v) {}
  operator std::string() const { return std::string(data(), size()); }
};

class KeyText {
 public:
  // Every byte starts defined, so a short key's word may be read whole and masked.
  KeyText() : bytes_{} {}
  KeyText(const KeyText& o) : bytes_{} {
    if (o) assign(o.view());
  }
  KeyText(KeyText&& o) noexcept : tag_(o.tag_) {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.tag_ = NONE;
  }
  KeyText& operator=(const KeyText& o) {
    if (this == &o) return *this;
    if (!o) reset();
    else assign(o.view());
    return *this;
  }
  KeyText& operator=(KeyText&& o) noexcept {
    if (this == &o) return *this;
    release();
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    tag_ = o.tag_;
    o.tag_ = NONE;
    return *this;
  }
  KeyText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  KeyText& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~KeyText() { release(); }

  bool has_value() const { return tag_ != NONE; }
  explicit operator bool() const { return has_value(); }
  // The text; empty when there is no key.
  std::string_view view() const {
    if (tag_ <= INLINE) return {bytes_, tag_};
    if (tag_ == NONE) return {};
    const Heap h = heap();
    return {h.data, h.size};
  }
  KeyView operator*() const { return KeyView(view()); }
  struct Arrow {
    std::string_view text;
    const std::string_view* operator->() const { return &text; }
  };
  Arrow operator->() const { return {view()}; }
  std::string value_or(std::string_view fallback) const { return std::string(has_value() ? view() : fallback); }
  operator std::optional<std::string>() const {
    if (!has_value()) return std::nullopt;
    return std::string(view());
  }

  // The text may be this key's own.
  void assign(std::string_view text) {
    const bool had_heap = tag_ == HEAP;
    const Heap old = had_heap ? heap() : Heap{};
    if (text.size() <= INLINE) {
      copy_short(bytes_, text.data(), text.size());
      tag_ = static_cast<std::uint8_t>(text.size());
    } else {
      const Heap h{new char[text.size()], text.size()};
      std::memcpy(h.data, text.data(), text.size());
      std::memcpy(bytes_, &h, sizeof h);
      tag_ = HEAP;
    }
    if (had_heap) delete[] old.data;
  }
  void reset() {
    release();
    tag_ = NONE;
  }

  // A key shorter than eight bytes packed with its length above its bytes: equal words are
  // equal keys. Longer keys give none.
  std::optional<std::uint64_t> short_word() const {
    if (tag_ >= 8) return std::nullopt;
    std::uint64_t w = 0;
    std::memcpy(&w, bytes_, 8);
    if (tag_ == 0) return std::uint64_t{0};
    w &= ~std::uint64_t{0} >> (64 - 8 * tag_);
    return w | std::uint64_t{tag_} << 56;
  }

  // The same text as `text`; for a short key in a few word compares instead of a call.
  bool equals(std::string_view text) const { return base::same_bytes(view(), text); }

  friend bool operator==(const KeyText& a, const KeyText& b) {
    return a.has_value() == b.has_value() && a.equals(b.view());
  }
  friend bool operator==(const KeyText& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!b || a.equals(*b));
  }
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  friend bool operator==(const KeyText& a, const S& b) {
    return a.has_value() && a.equals(std::string_view(b));
  }
  friend std::ostream& operator<<(std::ostream& out, const KeyText& k);

 private:
  static constexpr std::uint8_t INLINE = 23;
  static constexpr std::uint8_t HEAP = 0xFE;
  static constexpr std::uint8_t NONE = 0xFF;
  struct Heap {
    char* data;
    std::size_t size;
  };
  Heap heap() const {
    Heap h;
    std::memcpy(&h, bytes_, sizeof h);
    return h;
  }
  // Up to INLINE bytes in a few overlapping words, every load before the first store, so
  // `from` may overlap `to`; keys are short and a call to memmove would cost more.
  static void copy_short(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      std::uint64_t a, b, m = 0;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      if (n > 16) std::memcpy(&m, from + 8, 8);
      std::memcpy(to, &a, 8);
      if (n > 16) std::memcpy(to + 8, &m, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      const char a = from[0], b = from[n / 2], c = from[n - 1];
      to[0] = a;
      to[n / 2] = b;
      to[n - 1] = c;
    }
  }
  void release() {
    if (tag_ == HEAP) delete[] heap().data;
  }

  // The text, or the Heap record of a longer one. No initialiser here: a move copies them.
  alignas(8) char bytes_[INLINE];
  std::uint8_t tag_ = NONE;  // the inline length, HEAP or NONE
};

}  // namespace veda::el
