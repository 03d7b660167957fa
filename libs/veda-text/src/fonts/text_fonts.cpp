// The text system's font side: construction, primary-font queries and family changes.
#include <rivi_rodu/fonts/face_weights.hpp>
#include <rivi_rodu/fonts/families.hpp>
#include <rivi_rodu/fonts/full_faces.hpp>
#include <rivi_rodu/fonts/hidden_axes.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <bit>

namespace rivi_rodu {

namespace {

using zevo_zovi::tok::Family;

PrimaryKey fonts_primary_key(const Family& family, bool italic, float weight) {
  PrimaryKey k;
  k.tag = family.tag();
  if (const auto* named = std::get_if<Family::Named>(&family.v)) k.name = named->name;
  k.weight_bits = std::bit_cast<std::uint32_t>(weight);
  k.italic = italic;
  return k;
}

void fonts_append(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

template <class List>
void fonts_append_views(std::vector<std::string>& out, const List& more) {
  for (const auto& name : more) out.emplace_back(name);
}

}  // namespace

std::size_t PrimaryKeyHash::operator()(const PrimaryKey& k) const {
  layout::hash::KeyHasher h;
  h.write(k.tag);
  h.write_str(k.name);
  h.write(k.weight_bits);
  h.write(k.italic);
  return static_cast<std::size_t>(h.finish());
}

TextSystem TextSystem::empty() {
  TextSystem t;
  t.fonts = std::make_unique<typeset::FontCollection>();
  t.layout_cx.set_collection(t.fonts.get());
  t.atlas = atlas::Atlas::empty();
  return t;
}

TextSystem TextSystem::fixed_metrics(Families fams) {
  TextSystem t = empty();
  t.layout_cx.set_collection(nullptr);
  t.slots = fams;
  t.families = std::move(fams);
  t.atlas = atlas::Atlas::make();
  return t;
}

TextSystem TextSystem::new_local(std::span<const FaceData> faces, Families fams) {
  auto collection = std::make_unique<typeset::FontCollection>();
  std::vector<FaceData> list(faces.begin(), faces.end());
  if (list.empty()) {
    for (const typeset::Blob& b : typeset::builtin_fonts().sans) list.emplace_back(b.data(), b.size());
  }
  std::vector<std::uint32_t> ids;
  for (const FaceData& f : list) {
    std::vector<std::uint32_t> got = fonts::face_weights::register_(*collection, f);
    std::sort(got.begin(), got.end());
    ids.insert(ids.end(), got.begin(), got.end());
  }
  std::vector<std::uint32_t> cjk = fonts::system_fonts::register_cjk_fallbacks(*collection, ids, fams);

  TextSystem t = empty();
  t.fonts = std::move(collection);
  t.layout_cx.set_collection(t.fonts.get());
  t.slots = fonts::families::slots(fams.first, fams.second);
  t.mono_named =
      fonts::system_fonts::names_system_mono(fams.first) || fonts::system_fonts::names_system_mono(fams.second);
  t.families = std::move(fams);
  t.fallbacks.faces = std::move(list);
  t.fallbacks.cjk = std::move(cjk);
  t.atlas = atlas::Atlas::make();
  t.load_installed(t.families.first);
  t.load_installed(t.families.second);
  if ((!t.slot_resolves(t.slots.first) || !t.slot_resolves(t.slots.second)) && !t.fallbacks.symbols_loaded) {
    t.load_symbol_families();
  }
  t.follow_full_faces();
  return t;
}

TextSystem TextSystem::for_window(std::span<const FaceData> faces, Families default_families) {
  const fonts::families::Chosen& chosen = fonts::families::chosen();
  Families fams = chosen.pair ? Families(chosen.pair->first, chosen.pair->second) : std::move(default_families);
  // Naming no family would leave plain text to whatever the fallback lists hold first, and a
  // Hebrew or Arabic text puts a system face at the head of the Latin one mid-session.
  if (fams.first.empty()) fams.first = DEFAULT_FAMILY;
  if (fams.second.empty()) fams.second = DEFAULT_FAMILY;
  measure::note_fonts(faces, fams);
  TextSystem t = new_local(faces, std::move(fams));
  t.chosen_seen = chosen.generation;
  return t;
}

std::optional<typeset::FaceMatch> TextSystem::primary_font(const Family& family, bool italic, float weight) {
  const std::uint8_t tag = family.tag();
  if (tag != 3 && mono_named && !system_mono) load_system_mono();
  if (tag == 3 && !system_mono) load_system_mono();
  const std::span<const std::string> mono = system_mono ? std::span<const std::string>(*system_mono) : std::span<const std::string>();
  std::vector<std::string> stack;
  switch (tag) {
    case 1:
    case 3: stack = fonts::system_fonts::family_list(slots.second, mono, slots.first); break;
    case 2: {
      const std::string_view name = std::get<Family::Named>(family.v).name;
      load_installed(name);
      stack = fonts::system_fonts::named_list(name);
      fonts_append(stack, fonts::system_fonts::family_list(slots.first, mono, slots.first));
      break;
    }
    default: stack = fonts::system_fonts::family_list(slots.first, mono, slots.first); break;
  }
  typeset::FaceAttributes attrs;
  attrs.weight = weight;
  attrs.style = italic ? typeset::FontStyle::Italic : typeset::FontStyle::Normal;
  return fonts->query(stack, attrs);
}

Variations TextSystem::primary_axes(const Family& family, bool italic, float weight) {
  PrimaryKey key = fonts_primary_key(family, italic, weight);
  if (const auto it = axes_by_family.find(key); it != axes_by_family.end()) return it->second;
  std::vector<typeset::FontVariation> list;
  if (const auto face = primary_font(family, italic, weight)) list = fonts::hidden_axes::hidden_axes(face->face, weight);
  auto shared = std::make_shared<const std::vector<typeset::FontVariation>>(std::move(list));
  axes_by_family.emplace(std::move(key), shared);
  return shared;
}

std::shared_ptr<const fonts::trak::Trak> TextSystem::primary_trak(const Family& family, bool italic, float weight) {
  PrimaryKey key = fonts_primary_key(family, italic, weight);
  if (const auto it = traks_by_family.find(key); it != traks_by_family.end()) return it->second;
  std::shared_ptr<const fonts::trak::Trak> value;
  if (const auto face = primary_font(family, italic, weight)) value = fonts::trak::font_trak(face_traks, face->face);
  traks_by_family.emplace(std::move(key), value);
  return value;
}

std::optional<std::pair<float, float>> TextSystem::primary_extents(const Family& family, bool italic, float weight) {
  const auto face = primary_font(family, italic, weight);
  if (!face || !face->face.valid()) return std::nullopt;
  const typeset::FaceMetrics& m = face->face.metrics();
  const float u = std::max<float>(m.units_per_em, 1.0f);
  return std::pair<float, float>{m.ascent / u, m.descent / u};
}

std::vector<std::string> TextSystem::family_stack(const Family& family) {
  const std::uint8_t tag = family.tag();
  if ((tag == 3 || mono_named) && !system_mono) load_system_mono();
  if (tag == 2) load_installed(std::get<Family::Named>(family.v).name);
  const std::span<const std::string> mono = system_mono ? std::span<const std::string>(*system_mono) : std::span<const std::string>();
  const auto proportional = [&] {
    std::vector<std::string> s = fonts::system_fonts::family_list(slots.first, mono, slots.first);
    fonts_append_views(s, symbol_families);
    if (math_families) fonts_append_views(s, *math_families);
    return s;
  };
  const auto monospace = [&] {
    std::vector<std::string> s = fonts::system_fonts::family_list(slots.second, mono, slots.first);
    if (mono_script_families) fonts_append_views(s, *mono_script_families);
    fonts_append_views(s, symbol_families);
    if (math_families) fonts_append_views(s, *math_families);
    return s;
  };
  switch (tag) {
    case 1: return monospace();
    case 2: {
      std::vector<std::string> s = fonts::system_fonts::named_list(std::get<Family::Named>(family.v).name);
      fonts_append(s, proportional());
      return s;
    }
    case 3: {
      std::vector<std::string> s(mono.begin(), mono.end());
      fonts_append(s, monospace());
      return s;
    }
    default: return proportional();
  }
}

bool TextSystem::follow_chosen() {
  const fonts::families::Chosen& chosen = fonts::families::chosen();
  if (chosen.generation == chosen_seen) return false;
  chosen_seen = chosen.generation;
  if (!chosen.pair) return false;
  if (chosen.pair->first == families.first && chosen.pair->second == families.second) return false;
  const std::pair<std::string, std::string> pair = *chosen.pair;
  measure::note_families(pair);
  apply_families(pair.first, pair.second);
  return true;
}

void TextSystem::apply_families(std::string_view proportional, std::string_view monospace) {
  if (proportional == families.first && monospace == families.second) return;
  load_installed(proportional);
  load_installed(monospace);
  families = {std::string(proportional), std::string(monospace)};
  slots = fonts::families::slots(proportional, monospace);
  mono_named =
      fonts::system_fonts::names_system_mono(proportional) || fonts::system_fonts::names_system_mono(monospace);
  if ((!slot_resolves(slots.first) || !slot_resolves(slots.second)) && !fallbacks.symbols_loaded) {
    load_symbol_families();
  }
  drop_shaped();
}

void TextSystem::drop_shaped() {
  layouts.clear();
  tally_.valid = false;
  shape_keys.clear();
  superseded.clear();
  elisions.clear();
  runs.clear();
  ascii_lines.clear();
  paragraphs.clear();
  last_paragraphs.reset();
  traks_by_family.clear();
  axes_by_family.clear();
  glyph_cache.entries.clear();
  glyph_cache.spare.reset();
  glyph_cache.bytes = 0;
}

bool TextSystem::follow_full_faces() {
  if (fonts::full_faces::count().load(std::memory_order_acquire) <= full_faces_seen) return false;
  const std::vector<typeset::Blob> arrived = fonts::full_faces::since(full_faces_seen);
  full_faces_seen += arrived.size();
  for (const typeset::Blob& blob : arrived) {
    // Registered, withdrawn and registered again, so a face already known under the same
    // identity takes the attributes of this registration.
    fonts->register_blob(blob);
    for (const typeset::Face& f : typeset::Face::load_all(blob, nullptr)) fonts->unregister_face(f.ref());
    fonts->register_blob(blob);
  }
  drop_shaped();
  return true;
}

}  // namespace rivi_rodu
