#include <rivi_rodu/outline/store.hpp>

namespace rivi_rodu::outline::store {

namespace {

std::size_t store_fx(std::size_t h, std::uint64_t w) { return ((h << 5) | (h >> 59)) ^ w; }

}  // namespace

std::size_t KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  for (std::uint64_t w : {k.font, std::uint64_t{k.index}, std::uint64_t{k.glyph}, k.coords_hash, std::uint64_t{k.oblique}, k.size_key}) {
    h = store_fx(h, w) * 0x517CC1B727220A95ull;
  }
  return h;
}

OutlineStore OutlineStore::make() {
  OutlineStore s;
  s.texels.assign(ROW_TEXELS, Texel{});
  return s;
}

}  // namespace rivi_rodu::outline::store
