#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/records.hpp>

#include <bit>

namespace rivi_rodu::atlas {

Atlas Atlas::make() {
  Atlas a;
  a.outlines = outline::store::OutlineStore::make();
  a.base_page_ = true;
  return a;
}

Atlas Atlas::empty() { return Atlas{}; }

bool GlyphKey::operator==(const GlyphKey& o) const {
  return font_id == o.font_id && index == o.index && glyph == o.glyph &&
         std::bit_cast<std::uint32_t>(ppem) == std::bit_cast<std::uint32_t>(o.ppem) && coords_hash == o.coords_hash &&
         x_phase == o.x_phase && y_phase == o.y_phase &&
         std::bit_cast<std::uint32_t>(dilation) == std::bit_cast<std::uint32_t>(o.dilation) && style == o.style &&
         skew == o.skew && embolden == o.embolden;
}

std::size_t GlyphKeyHash::operator()(const GlyphKey& k) const {
  std::size_t h = 0;
  const auto add = [&h](std::uint64_t w) { h = (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull; };
  add(k.font_id);
  add(k.index);
  add(k.glyph);
  add(std::bit_cast<std::uint32_t>(k.ppem));
  add(k.coords_hash);
  add(k.x_phase);
  add(k.y_phase);
  add(std::bit_cast<std::uint32_t>(k.dilation));
  add(k.style);
  add(k.skew);
  add(k.embolden);
  return h;
}

}  // namespace rivi_rodu::atlas
