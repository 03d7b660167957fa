#include <rivi_rodu/layout/hash.hpp>

#include <bit>
#include <cstring>
#include <vector>

namespace rivi_rodu::layout::hash {

namespace {

constexpr std::uint64_t HASH_S1 = 0x243F6A8885A308D3ull;
constexpr std::uint64_t HASH_S2 = 0x13198A2E03707344ull;
constexpr std::uint64_t HASH_P = 0xA4093822299F31D0ull;
constexpr std::uint64_t HASH_K = 0xF1357AEA2E62A9C5ull;

std::uint64_t hash_fm(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

std::uint64_t hash_fold(std::uint64_t x) { return hash_fm(x, 0x9E3779B97F4A7C15ull); }

std::uint64_t hash_read(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

KeyHasher KeyHasher::seeded(std::uint64_t key) {
  KeyHasher h;
  h.write(key);
  return h;
}

void KeyHasher::write(std::uint64_t word) { state_ = hash_fold(state_ ^ HASH_S1 ^ word); }

void KeyHasher::write_f32(float v) { write(std::bit_cast<std::uint32_t>(v)); }

void KeyHasher::write_bytes(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* d = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t a = HASH_S2, b = HASH_S1;
  if (n > 16) {
    b = HASH_S2;
    std::uint64_t c = HASH_S1;
    std::size_t r = n - 1;
    for (const std::uint8_t* block = d;; block += 16) {
      r -= 16;
      a = hash_fm(hash_read(block + 8, 8) ^ HASH_P, c ^ hash_read(block, 8));
      if (r <= 15) break;
      c = b;
      b = a;
    }
    a ^= hash_read(d + n - 8, 8);
    b ^= hash_read(d + n - 16, 8);
  } else if (n >= 8) {
    a = hash_read(d + n - 8, 8) ^ HASH_S2;
    b = hash_read(d, 8) ^ HASH_S1;
  } else if (n >= 4) {
    a = hash_read(d + n - 4, 4) ^ HASH_S2;
    b = hash_read(d, 4) ^ HASH_S1;
  } else if (n >= 1) {
    a = (static_cast<std::uint64_t>(d[n - 1]) * 256 + d[n / 2]) ^ HASH_S2;
    b = static_cast<std::uint64_t>(d[0]) ^ HASH_S1;
  }
  const std::uint64_t h = (hash_fm(a, b) ^ n) * HASH_K;
  write(n ^ std::rotl(h, 26));
}

void KeyHasher::write_str(std::string_view text) {
  write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  write(0xFF);
}

void KeyHasher::write_u32s(std::span<const std::uint32_t> values) {
  write(values.size());
  // Keys are made on every layout request: short slices stay on the stack.
  std::uint8_t small[64];
  std::vector<std::uint8_t> large;
  std::uint8_t* bytes = small;
  if (values.size() * 4 > sizeof small) {
    large.resize(values.size() * 4);
    bytes = large.data();
  }
  if (!values.empty()) std::memcpy(bytes, values.data(), values.size() * 4);  // little-endian host
  write_bytes({bytes, values.size() * 4});
}

std::uint64_t text_hash(std::string_view text, std::span<const span::Span> spans, const span::LayoutStyle& style,
                        std::uint8_t with_width, float scale, float width) {
  KeyHasher h;
  h.write_str(text);
  for (const span::Span& s : spans) {
    if (s.layout_relevant()) s.hash_layout(h);
  }
  h.write_f32(style.size);
  h.write_f32(style.weight);
  h.write(style.family.tag());
  if (const auto* named = std::get_if<zevo_zovi::tok::Family::Named>(&style.family.v)) h.write_str(named->name);
  h.write_f32(style.line_height);
  h.write_f32(style.letter_spacing);
  h.write_f32(scale);
  h.write(with_width);
  if (with_width == 1) h.write_f32(width);
  h.write_str(style.variations);
  h.write_str(style.features);
  h.write(style.optical_size.tag());
  if (style.optical_size.kind == span::OpticalSize::Kind::Fixed) h.write_f32(style.optical_size.value);
  else h.write(0);
  h.write(style.italic);
  return h.finish();
}

std::uint64_t shape_key(std::string_view text, std::span<const span::Span> spans, const span::LayoutStyle& style,
                        bool no_wrap, std::span<const span::PillChip> pills, float scale) {
  const std::uint64_t base = text_hash(text, spans, style, 0, scale, 0);
  if (pills.empty() && !no_wrap) return base;
  KeyHasher h = KeyHasher::seeded(base);
  h.write(no_wrap);
  for (const span::PillChip& p : pills) {
    h.write(p.range.start);
    h.write(p.range.end);
    h.write(p.lead != 0);
    h.write(static_cast<bool>(p.content));
    if (p.content) {
      h.write_f32(p.content->width);
      h.write_f32(p.content->gap);
      h.write(p.content->fixed_box.has_value());
      if (p.content->fixed_box) {
        const auto& box = *p.content->fixed_box;
        const std::uint32_t words[3] = {std::bit_cast<std::uint32_t>(box[0]), std::bit_cast<std::uint32_t>(box[1]),
                                        std::bit_cast<std::uint32_t>(box[2])};
        h.write_u32s(words);
      }
    }
  }
  return h.finish();
}

std::uint64_t break_key(std::uint64_t shape, std::uint32_t wrap, std::uint8_t align,
                        std::optional<std::span<const block::Block>> blocks, float width) {
  bool present = false;
  if (blocks) {
    for (const block::Block& b : *blocks) present = present || b.kind != 0;
  }
  if (!present && wrap == 0 && align == 0) return shape;
  KeyHasher h = KeyHasher::seeded(shape);
  h.write(wrap);
  if (wrap == 1) h.write_f32(width);
  h.write(align);
  h.write(present);
  if (present) {
    h.write(blocks->size());
    for (const block::Block& b : *blocks) {
      h.write(b.kind);
      if (b.kind == 1 || b.kind == 2) h.write(b.level);
    }
  }
  return h.finish();
}

std::pair<std::uint64_t, std::uint8_t> elide_key(std::uint64_t shape, std::uint8_t kind, std::uint64_t limit,
                                                 std::uint8_t mode, std::optional<std::span<const block::Block>> blocks,
                                                 float width) {
  bool present = false;
  if (blocks) {
    for (const block::Block& b : *blocks) present = present || b.kind != 0;
  }
  KeyHasher h = KeyHasher::seeded(shape);
  h.write(kind);
  h.write(limit);
  h.write_f32(width);
  h.write(mode);
  h.write(present);
  if (present) {
    h.write(blocks->size());
    for (const block::Block& b : *blocks) {
      h.write(b.kind);
      if (b.kind == 1 || b.kind == 2) h.write(b.level);
    }
  }
  return {h.finish(), kind};
}

std::uint64_t run_hash(std::string_view text) {
  KeyHasher h;
  h.write_str(text);
  return h.finish();
}

}  // namespace rivi_rodu::layout::hash
