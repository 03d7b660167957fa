#include <rivi_rodu/atlas/render_mode.hpp>
#include <rivi_rodu/raster/smoothing.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/font.hpp>
#include <typeset/style.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace rivi_rodu::raster::support {

void note_dual_source(bool available) { DUAL.store(available ? 1 : 2); }

}  // namespace rivi_rodu::raster::support

namespace rivi_rodu::raster::voduvoze {

FaceKind face_kind(const typeset::Face& face) {
  using typeset::make_tag;
  for (std::uint32_t tag : {make_tag("COLR"), make_tag("CBDT"), make_tag("sbix"), make_tag("SVG ")}) {
    if (!face.table(tag).empty()) return FaceKind::Color;
  }
  const std::span<const std::uint8_t> os2 = face.table(make_tag("OS/2"));
  if (os2.size() >= 50) {
    // Unicode range bits 32..63 sit big-endian at byte 46.
    const std::uint32_t range2 = (std::uint32_t{os2[46]} << 24) | (std::uint32_t{os2[47]} << 16) |
                                 (std::uint32_t{os2[48]} << 8) | os2[49];
    const std::uint32_t cjk = (1u << (49 - 32)) | (1u << (56 - 32)) | (1u << (59 - 32));
    if ((range2 & cjk) != 0) return FaceKind::Cjk;
  }
  if (!face.table(make_tag("fpgm")).empty()) return FaceKind::TrueTypeHinted;
  return FaceKind::Plain;
}

ModeSettings settle_mode(std::uint8_t requested, std::uint8_t outline_support, std::uint8_t dual,
                         bool user_allows_smoothing) {
  if (requested == 8) {
    const bool usable = outline_support == 1 && dual == 1;
    return {static_cast<std::uint8_t>(usable ? 8 : 4), 0, static_cast<std::uint8_t>(usable ? 1 : 0), 1};
  }
  if (requested == 9) return {2, 0, 0, 1};
  const bool dilate = requested == 3 || (requested == 0 && user_allows_smoothing);
  return {requested, static_cast<std::uint8_t>(dilate ? 1 : 0), 0, 0};
}

std::uint8_t key_style(std::uint8_t effective, std::uint8_t dilate, std::uint8_t flatten_curves,
                       std::uint8_t hinting) {
  if (outline_mode(effective)) return static_cast<std::uint8_t>(0x40 + (effective - 3));
  return static_cast<std::uint8_t>((dilate ? 1 : 0) | (flatten_curves ? 2 : 0) | (hinting ? 4 : 0));
}

std::uint32_t coverage_method(std::uint8_t effective) {
  if (effective == 5) return 1;
  if (effective == 8) return 2;
  return 0;
}

float coverage_exponent(std::uint8_t effective, const std::array<float, 4>& rgba) {
  if (effective < 4 || effective > 8 || !(rgba[3] > 0)) return 1.0f;
  const float luma = std::clamp((0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2]) / rgba[3], 0.0f, 1.0f);
  return 1.12f - 0.67f * luma;
}

}  // namespace rivi_rodu::raster::voduvoze

namespace rivi_rodu {

namespace voduvoze = raster::voduvoze;

namespace {

bool user_smoothing(platform::defaults::UserDefaults* defaults) {
  return defaults == nullptr || raster::macos::smoothing_allowed_by_user(*defaults);
}

std::size_t emit_fx(std::size_t h, std::uint64_t w) { return (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull; }

}  // namespace

void TextSystem::apply_mode(std::uint8_t mode) {
  const voduvoze::ModeSettings m =
      voduvoze::settle_mode(mode, atlas.outlines.support, raster::support::DUAL.load(), user_smoothing(user_defaults));
  effective_mode = m.effective;
  smoothing.dilate = m.dilate;
  smoothing.flatten_curves = 1;
  smoothing.hinting = 1;
  atlas.subpixel = m.subpixel;
  atlas.subpixel_wanted = m.subpixel_wanted;
}

void TextSystem::set_font_smoothing(std::uint8_t mode) {
  requested_mode = mode;
  apply_mode(mode);
}

std::uint8_t TextSystem::key_style() const {
  return voduvoze::key_style(effective_mode, smoothing.dilate, smoothing.flatten_curves, smoothing.hinting);
}

outline::path::Step TextSystem::begin_text(std::uint64_t text_key, bool wants_outlines) {
  const bool allowed = voduvoze::outline_mode(effective_mode) && atlas.outlines.support != 2;
  const outline::path::Step step = paths.step(text_key, wants_outlines && allowed);
  outline_text = allowed && step.path != outline::path::RasterPath::Masks ? 1 : 0;
  return step;
}

voduvoze::Outline TextSystem::find_outline(const atlas::glyph_emit::Face& face, std::span<const std::int16_t> coords,
                                           float ppem, std::uint32_t glyph) {
  voduvoze::Outline out;
  if (!face.font.valid()) return out;
  const auto kind_key = std::make_pair(face.font_id, face.index);
  auto it = face_kinds.find(kind_key);
  if (it == face_kinds.end()) it = face_kinds.emplace(kind_key, voduvoze::face_kind(face.font)).first;
  if (it->second == voduvoze::FaceKind::Color) return out;
  std::uint32_t hinting = 0;
  std::uint64_t size_key = 0;
  if (effective_mode == 6 || effective_mode == 7) {
    hinting = 2;
    size_key = std::uint64_t{std::bit_cast<std::uint32_t>(ppem)} | (std::uint64_t{1} << 32);
  } else if (ppem <= 24 && it->second == voduvoze::FaceKind::Cjk) {
    hinting = 1;
    size_key = std::bit_cast<std::uint32_t>(ppem);
  }
  const outline::store::Key key{face.font_id, face.index, glyph, face.coords_hash, face.skew, size_key};
  const outline::store::GlyphLookup found = atlas.outlines.glyph(key, face.font, coords, static_cast<std::uint16_t>(glyph),
                                                                 face.skew, hinting, ppem);
  if (found.result == outline::store::Lookup::NoOutline) {
    out.kind = voduvoze::Outline::Kind::Empty;
  } else if (found.result == outline::store::Lookup::Found) {
    out.kind = voduvoze::Outline::Kind::Found;
    out.hinted_at_size = hinting == 1;
    out.bounds = found.glyph.bounds;
    out.record = found.glyph.record;
    out.units_per_em = found.glyph.units_per_em;
  }
  return out;
}

voduvoze::Look TextSystem::outline_look(const atlas::glyph_emit::Face& face, std::span<const std::int16_t> coords,
                                        float ppem, std::uint32_t ink, bool hinted_at_size) {
  const double k = effective_mode == 3 ? (hinted_at_size ? 0.5 : 0.93) : 1.0;
  float bold = 0;
  if (face.embolden) {
    const float t = std::clamp((ppem - 9.0f) / 27.0f, 0.0f, 1.0f);
    bold = ppem * (1.0f / 24.0f + t * (1.0f / 32.0f - 1.0f / 24.0f)) * 0.5f;
  }
  const double smooth = smoothing.dilate ? atlas::glyph_emit::smoothing_dilation(ppem, smoothing.level(ink)) * k : 0.0;
  voduvoze::Look look;
  look.dilation = static_cast<float>(double{bold} + smooth);
  if (effective_mode >= 4 && effective_mode <= 8 && face.font.valid() && !hinted_at_size && face.skew == 0) {
    const std::optional<raster::macos::smoothing::hint::Hint> h =
        smoothing.hint(face.font, face.font_id, face.index, face.coords_hash, coords, ppem, look.dilation);
    if (h) look.hint = atlas.outlines.hint(*h);
  }
  return look;
}

float TextSystem::coverage_exponent(const std::array<float, 4>& rgba) const {
  return voduvoze::coverage_exponent(effective_mode, rgba);
}

std::uint64_t TextSystem::emit_key() const {
  std::size_t h = 0;
  h = emit_fx(h, atlas.clock);
  h = emit_fx(h, effective_mode);
  h = emit_fx(h, smoothing.dilate);
  h = emit_fx(h, smoothing.flatten_curves);
  h = emit_fx(h, smoothing.hinting);
  h = emit_fx(h, atlas.subpixel);
  h = emit_fx(h, 2);
  unsigned char bytes[8];
  std::memcpy(bytes, origin_offset.data(), 8);
  for (unsigned char b : bytes) h = emit_fx(h, b);
  return h;
}

}  // namespace rivi_rodu
