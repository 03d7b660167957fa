#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/color.hpp>
#include <rivi_rodu/icon/entry.hpp>
#include <rivi_rodu/icon/reader.hpp>
#include <rivi_rodu/icon/swap.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/decode.hpp>

namespace rivi_rodu::icon {

// ---- The swap hook.

std::atomic<bool> SWAP_ACTIVE{false};

namespace {

std::shared_mutex swap_lock;
SwapFn SWAP = nullptr;
std::shared_mutex swap_size_lock;
SwapSizeFn SWAP_SIZE = nullptr;

SwapFn load_swap() {
  std::shared_lock lock(swap_lock);
  return SWAP;
}

SwapSizeFn load_swap_size() {
  std::shared_lock lock(swap_size_lock);
  return SWAP_SIZE;
}

}  // namespace

void install_swap(SwapFn swap, SwapSizeFn size) {
  {
    std::unique_lock lock(swap_lock);
    SWAP = swap;
  }
  {
    std::unique_lock lock(swap_size_lock);
    SWAP_SIZE = size;
  }
  SWAP_ACTIVE.store(swap != nullptr || size != nullptr, std::memory_order_release);
}

const Icon& resolve_swap(const Icon& icon) {
  if (!SWAP_ACTIVE.load(std::memory_order_acquire)) return icon;
  SwapFn fn = load_swap();
  if (fn == nullptr) return icon;
  const Icon* replacement = fn(icon);
  return replacement != nullptr ? *replacement : icon;
}

std::pair<std::uintptr_t, std::uintptr_t> swap_state() {
  if (!SWAP_ACTIVE.load(std::memory_order_acquire)) return {0, 0};
  return {reinterpret_cast<std::uintptr_t>(load_swap()), reinterpret_cast<std::uintptr_t>(load_swap_size())};
}

std::uintptr_t swap_id() { return swap_state().first; }

float swapped_size(const Icon& icon, float size) {
  SwapSizeFn size_fn = load_swap_size();
  if (size_fn == nullptr || !SWAP_ACTIVE.load(std::memory_order_acquire)) return size;
  SwapFn fn = load_swap();
  if (fn == nullptr) return size;
  const Icon* other = fn(icon);
  if (other != nullptr && other != &icon) return size_fn(*other, size);
  return size;
}

// ---- Mask icons.

std::uint32_t icon_fraction(std::uint32_t size, float exact) {
  float f = std::round((static_cast<float>(size) - exact) * 64);
  if (!(f > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(f, 63.0f));
}

std::uint32_t icon_key(std::uint32_t size, bool facing, std::uint32_t fraction) {
  return (facing ? 1u : 0u) << 31 | fraction << 24 | size;
}

RasterResult rasterize_icon(const Icon& icon, std::uint32_t size, bool facing, atlas::Atlas& atlas, float exact) {
  if (size == 0) return Blank{};
  if (size > MAX_ICON_SIZE) return RasterFailed{};
  std::vector<std::uint8_t> coverage = icon_coverage_at(icon, size, exact, 0, 0);
  if (facing) {
    for (std::size_t row = 0; row < size; ++row) {
      auto begin = coverage.begin() + static_cast<std::ptrdiff_t>(row * size);
      std::reverse(begin, begin + size);
    }
  }
  if (std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t v) { return v == 0; })) return Blank{};
  auto slot = atlas.put_bordered(size, coverage);
  if (!slot) return RasterFailed{};
  return slot->first;
}

// ---- Colour icons.

namespace color {

IconKind icon_kind_of(Kind k) {
  switch (k) {
    case Kind::Mask:
      return IconKind::Mask;
    case Kind::Animated:
      return IconKind::Animated;
    case Kind::Color:
    case Kind::CurrentColor:
      break;
  }
  return IconKind::Color;
}

std::size_t EntryKeyHash::operator()(const EntryKey& k) const {
  std::size_t h = std::hash<std::string>()(k.color);
  return (h ^ (k.icon * 0x9E3779B97F4A7C15ull) ^ (std::size_t{k.size} << 17)) * 0x517CC1B727220A95ull;
}

Kind classify(const Icon& icon, anim::AnimatedIcons& animated) {
  const std::string_view svg = icon.svg;
  for (std::string_view marker : {R"(fill="#)", R"(stroke="#)", R"(stop-color="#)"}) {
    if (svg.find(marker) != std::string_view::npos) {
      return svg.find("currentColor") != std::string_view::npos ? Kind::CurrentColor : Kind::Color;
    }
  }
  if (svg.size() > 0x8000) return Kind::Mask;
  if (svg.find("<animate") == std::string_view::npos && svg.find("<set") == std::string_view::npos) return Kind::Mask;
  auto outcome = anim::parse::compile_inner(svg, icon.size);
  auto* plan = std::get_if<anim::parse::CompiledAnim>(&outcome);
  if (plan == nullptr) return Kind::Mask;
  return animated.insert_plan(reinterpret_cast<std::uintptr_t>(&icon), std::move(*plan)) ? Kind::Animated : Kind::Mask;
}

namespace {

std::string shortest(float v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::uint8_t srgb_byte(float linear) {
  float c = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(std::round(c * 255), 0.0f, 255.0f));
}

}  // namespace

std::optional<rizo_zozod::pixels::Pixels> rasterize(const Icon& icon, std::uint32_t size, std::string_view replacement,
                                                     const std::optional<zevo_zovi::color::Color>& tint) {
  std::string body;
  if (replacement.empty()) {
    body = icon.svg;
  } else {
    std::string_view svg = icon.svg;
    for (std::size_t pos = 0;;) {
      std::size_t at = svg.find("currentColor", pos);
      if (at == std::string_view::npos) {
        body.append(svg.substr(pos));
        break;
      }
      body.append(svg.substr(pos, at - pos));
      body.append(replacement);
      pos = at + 12;
    }
  }
  const std::string n = shortest(icon.size);
  std::string doc = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 )" +
                    n + " " + n + R"(">)" + body + "</svg>";
  auto image = rizo_zozod::decode::svg_rgba(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()), size);
  if (!image) return std::nullopt;
  if (tint) {
    const std::uint8_t r = srgb_byte(tint->r), g = srgb_byte(tint->g), b = srgb_byte(tint->b);
    for (std::size_t i = 0; i + 4 <= image->pixels.size(); i += 4) {
      image->pixels[i] = r;
      image->pixels[i + 1] = g;
      image->pixels[i + 2] = b;
    }
  }
  auto pixels = rizo_zozod::pixels::Pixels::make();
  pixels.set(image->width, image->height, std::move(image->pixels));
  return pixels;
}

void begin_frame(ColorIcons& icons) {
  if (icons.bytes > COLOR_BUDGET) {
    std::erase_if(icons.entries, [](const auto& kv) { return !kv.second.used; });
    icons.bytes = 0;
    for (const auto& [key, entry] : icons.entries) {
      if (!entry.pixels) continue;
      auto s = entry.pixels->size();
      icons.bytes += std::size_t{s.width} * s.height * 4;
    }
  }
  for (auto& [key, entry] : icons.entries) entry.used = false;
}

}  // namespace color
}  // namespace rivi_rodu::icon

namespace rivi_rodu {

std::optional<atlas::GlyphQuad> TextSystem::icon_quad(const icon::Icon& icon, std::uint32_t size,
                                                      std::array<float, 2> position) {
  return icon_quad_sized(icon, size, position, false, static_cast<float>(size));
}

std::optional<atlas::GlyphQuad> TextSystem::icon_quad_facing(const icon::Icon& icon, std::uint32_t size,
                                                             std::array<float, 2> position, bool facing) {
  return icon_quad_sized(icon, size, position, facing, static_cast<float>(size));
}

std::optional<atlas::GlyphQuad> TextSystem::icon_quad_sized(const icon::Icon& given, std::uint32_t size,
                                                            std::array<float, 2> position, bool facing, float exact) {
  const icon::Icon& ic = icon::resolve_swap(given);
  // Sizes of 2^24 and above would run into the key's fraction and facing bits, so they
  // stop here, before the lookup could answer with another size's slot.
  if (size > icon::MAX_ICON_SIZE) return std::nullopt;
  const std::uint32_t fraction = icon::icon_fraction(size, exact);
  const atlas::IconKey key{reinterpret_cast<std::uintptr_t>(&ic), icon::icon_key(size, facing, fraction)};
  std::optional<atlas::AtlasGlyph> slot;
  if (auto hit = atlas.icons.find(key); hit != atlas.icons.end()) {
    if (!hit->second) return std::nullopt;
    slot = hit->second;
    touch_quad(*slot);
  } else {
    auto result = icon::rasterize_icon(ic, size, facing, atlas, static_cast<float>(size) - static_cast<float>(fraction) / 64);
    if (std::holds_alternative<icon::RasterFailed>(result)) return std::nullopt;
    if (std::holds_alternative<icon::Blank>(result)) {
      atlas.icons.emplace(key, std::nullopt);
      return std::nullopt;
    }
    slot = std::get<atlas::AtlasGlyph>(result);
    atlas.icons.emplace(key, slot);
  }
  atlas::GlyphQuad q;
  q.kind = 0;
  q.rect = {position[0], position[1], static_cast<float>(size), static_cast<float>(size)};
  q.uv = {static_cast<float>(slot->x + 1), static_cast<float>(slot->y + 1 + std::uint32_t{slot->page} * atlas::PAGE_SIZE)};
  return q;
}

icon::IconKind TextSystem::icon_kind(const icon::Icon& given) {
  const icon::Icon& ic = icon::resolve_swap(given);
  const auto addr = reinterpret_cast<std::uintptr_t>(&ic);
  auto it = color_icons.kinds.find(addr);
  if (it == color_icons.kinds.end()) it = color_icons.kinds.emplace(addr, icon::color::classify(ic, animated_icons)).first;
  return icon::color::icon_kind_of(it->second);
}

const rizo_zozod::pixels::Pixels* TextSystem::color_icon(const icon::Icon& given, std::uint32_t size,
                                                         const zevo_zovi::color::Color& color, bool one_color) {
  using icon::color::Kind;
  const icon::Icon& ic = icon::resolve_swap(given);
  const auto addr = reinterpret_cast<std::uintptr_t>(&ic);
  auto kind_it = color_icons.kinds.find(addr);
  if (kind_it == color_icons.kinds.end()) kind_it = color_icons.kinds.emplace(addr, icon::color::classify(ic, animated_icons)).first;
  const Kind kind = kind_it->second;
  if (kind == Kind::Mask || kind == Kind::Animated) return nullptr;

  // The alpha never reaches a key: "#" and the red, green and blue digits.
  const std::string rgb = color.hex().substr(0, 7);
  std::string key_text = one_color ? "one" + rgb : kind == Kind::Color ? std::string() : rgb;
  icon::color::EntryKey key{addr, size, key_text};
  auto it = color_icons.entries.find(key);
  if (it == color_icons.entries.end()) {
    std::optional<rizo_zozod::pixels::Pixels> image;
    if (key_text.size() >= 3 && key_text.starts_with("one")) {
      image = icon::color::rasterize(ic, size, std::string_view(key_text).substr(3), color);
    } else {
      image = icon::color::rasterize(ic, size, key_text, std::nullopt);
    }
    if (image) {
      auto s = image->size();
      color_icons.bytes += std::size_t{s.width} * s.height * 4;
    }
    it = color_icons.entries.emplace(std::move(key), icon::color::Entry{std::move(image), true}).first;
  }
  it->second.used = true;
  return it->second.pixels ? &*it->second.pixels : nullptr;
}

bool TextSystem::icon_anim_live(const icon::Icon& given, double now, double start) {
  const icon::Icon& ic = icon::resolve_swap(given);
  if (icon_kind(ic) != icon::IconKind::Animated) return false;
  return animated_icons.is_live_at(reinterpret_cast<std::uintptr_t>(&ic), now, start);
}

std::optional<icon::anim::FrameAnswer> TextSystem::animated_icon_quad(const icon::Icon& given, std::uint32_t size,
                                                                      std::array<float, 2> position, bool facing,
                                                                      std::uint64_t start_id, float exact, double now,
                                                                      double start) {
  const icon::Icon& ic = icon::resolve_swap(given);
  return animated_icons.frame_quad(atlas, reinterpret_cast<std::uintptr_t>(&ic), size, position, facing, start_id,
                                   exact, now, start);
}

std::optional<icon::anim::FrameAnswer> TextSystem::animated_icon_quad_in_place(
    const icon::Icon& given, std::uint32_t size, std::array<float, 2> position, bool facing, std::uint64_t start_id,
    float exact, double now, double start) {
  const icon::Icon& ic = icon::resolve_swap(given);
  return animated_icons.frame_quad_in_place(atlas, reinterpret_cast<std::uintptr_t>(&ic), size, position, facing,
                                            start_id, exact, now, start);
}

bool TextSystem::icon_anim_slots_ready(const icon::Icon& given, std::uint32_t size, bool facing,
                                       std::uint64_t start_id, float exact) {
  const icon::Icon& ic = icon::resolve_swap(given);
  return animated_icons.slots_ready(atlas, reinterpret_cast<std::uintptr_t>(&ic), size, facing, start_id, exact);
}

}  // namespace rivi_rodu
