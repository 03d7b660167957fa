#include <typeset/font.hpp>

#include "face_data.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace typeset {

namespace {

std::atomic<std::uint64_t> font_next_blob_id{1};

std::string font_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string font_name(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (len == 0) return {};
  std::string out(len + 1, '\0');
  unsigned size = len + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
  out.resize(size);
  return out;
}

// One FreeType library per thread, since FreeType handles must stay on theirs, with a few
// open faces kept for outlines.
struct FontFtThread {
  struct Open {
    Blob blob;  // keeps the bytes FreeType reads alive
    std::uint32_t index = 0;
    FT_Face face = nullptr;
  };
  FT_Library lib = nullptr;
  std::vector<Open> open;  // most recent last
  FontFtThread() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FontFtThread() {
    for (Open& o : open) FT_Done_Face(o.face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
  FT_Face get(const Blob& blob, std::uint32_t index) {
    if (lib == nullptr) return nullptr;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].blob.id() == blob.id() && open[i].index == index) {
        std::rotate(open.begin() + static_cast<std::ptrdiff_t>(i), open.begin() + static_cast<std::ptrdiff_t>(i) + 1, open.end());
        return open.back().face;
      }
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, blob.data(), static_cast<FT_Long>(blob.size()), static_cast<FT_Long>(index), &face) != 0) return nullptr;
    if (open.size() >= 8) {
      FT_Done_Face(open.front().face);
      open.erase(open.begin());
    }
    open.push_back({blob, index, face});
    return face;
  }
};

FontFtThread& font_ft() {
  thread_local FontFtThread ft;
  return ft;
}

// FreeType checks what HarfBuzz accepts silently: a face it cannot open is corrupt.
const char* font_freetype_check(const Blob& blob, std::uint32_t index) {
  FontFtThread& ft = font_ft();
  if (ft.lib == nullptr) return "FreeType is unavailable";
  FT_Face face = nullptr;
  const FT_Error err = FT_New_Memory_Face(ft.lib, blob.data(), static_cast<FT_Long>(blob.size()), static_cast<FT_Long>(index), &face);
  if (err != 0) {
    const char* s = FT_Error_String(err);
    return s != nullptr ? s : "not a font";
  }
  const bool glyphs = face->num_glyphs > 0;
  FT_Done_Face(face);
  return glyphs ? nullptr : "no glyphs";
}

float font_metric(hb_font_t* font, hb_ot_metrics_tag_t tag, float fallback) {
  hb_position_t v = 0;
  return hb_ot_metrics_get_position(font, tag, &v) ? static_cast<float>(v) : fallback;
}

// The shaping font's glyph lookups: ASCII from the face's table, the rest from its parent, the
// face's own font. Everything else HarfBuzz asks of the child goes to the parent by default.
bool font_in_table(const std::uint16_t* table, hb_codepoint_t u) { return u < 128 && table[u] != detail::FaceData::NO_GLYPH; }

hb_bool_t font_nominal_glyph(hb_font_t* font, void* data, hb_codepoint_t u, hb_codepoint_t* glyph, void*) {
  const auto* const table = static_cast<const std::uint16_t*>(data);
  if (font_in_table(table, u)) {
    *glyph = table[u];
    return true;
  }
  return hb_font_get_nominal_glyph(hb_font_get_parent(font), u, glyph);
}

unsigned font_nominal_glyphs(hb_font_t* font, void* data, unsigned count, const hb_codepoint_t* first_unicode,
                             unsigned unicode_stride, hb_codepoint_t* first_glyph, unsigned glyph_stride, void*) {
  const auto* const table = static_cast<const std::uint16_t*>(data);
  const auto unicode_at = [&](unsigned i) {
    return reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(first_unicode) + std::size_t{i} * unicode_stride);
  };
  const auto glyph_at = [&](unsigned i) {
    return reinterpret_cast<hb_codepoint_t*>(reinterpret_cast<char*>(first_glyph) + std::size_t{i} * glyph_stride);
  };
  unsigned done = 0;
  while (done < count) {
    if (font_in_table(table, *unicode_at(done))) {
      *glyph_at(done) = table[*unicode_at(done)];
      ++done;
      continue;
    }
    // A stretch the table does not serve goes to the parent in one call, as it would have
    // without the table; the parent stops at the first character it cannot map.
    unsigned n = 1;
    while (done + n < count && !font_in_table(table, *unicode_at(done + n))) ++n;
    const unsigned got =
        hb_font_get_nominal_glyphs(hb_font_get_parent(font), n, unicode_at(done), unicode_stride, glyph_at(done), glyph_stride);
    done += got;
    if (got < n) return done;
  }
  return done;
}

hb_font_funcs_t* font_shaping_funcs() {
  static hb_font_funcs_t* const funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_nominal_glyph_func(f, font_nominal_glyph, nullptr, nullptr);
    hb_font_funcs_set_nominal_glyphs_func(f, font_nominal_glyphs, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

Blob::Blob(std::vector<std::uint8_t> bytes) : id_(font_next_blob_id.fetch_add(1)) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  data_ = owned->data();
  size_ = owned->size();
  owned_ = std::move(owned);
}

Blob Blob::adopt(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size) {
  Blob b;
  b.owned_ = std::move(owner);
  b.data_ = data;
  b.size_ = size;
  b.id_ = font_next_blob_id.fetch_add(1);
  return b;
}

Blob Blob::from_static(const std::uint8_t* data, std::size_t size) {
  Blob b;
  b.data_ = data;
  b.size_ = size;
  b.id_ = font_next_blob_id.fetch_add(1);
  return b;
}

namespace {

// The file's pages, shared by every blob copy; none when it is not a regular file or cannot be
// mapped, so the caller reads it instead.
std::optional<Blob> map_font_file(const std::string& path, std::string* error, bool& tried) {
  tried = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    if (st.st_size == 0 && S_ISREG(st.st_mode)) {
      tried = true;
      if (error != nullptr) *error = path + ": empty file";
    }
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return std::nullopt;
  tried = true;
  std::shared_ptr<const void> owner(at, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  return Blob::adopt(std::move(owner), static_cast<const std::uint8_t*>(at), size);
}

}  // namespace

std::optional<Blob> read_font_file(const std::string& path, std::string* error) {
  bool tried = false;
  if (auto mapped = map_font_file(path, error, tried)) return mapped;
  if (tried) return std::nullopt;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) {
    if (error != nullptr) *error = path + ": " + std::strerror(err);
    return std::nullopt;
  }
  if (bytes.empty()) {
    if (error != nullptr) *error = path + ": empty file";
    return std::nullopt;
  }
  return Blob(std::move(bytes));
}

std::optional<Face> Face::load(const Blob& blob, std::uint32_t index, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<Face> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  if (blob.empty()) return fail("no font data");
  if (const char* why = font_freetype_check(blob, index)) return fail(std::string("face ") + std::to_string(index) + ": " + why);
  auto d = std::make_shared<detail::FaceData>();
  d->blob = blob;
  d->index = index;
  hb_blob_t* hb = hb_blob_create(reinterpret_cast<const char*>(blob.data()), static_cast<unsigned>(blob.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  d->face = hb_face_create(hb, index);
  hb_blob_destroy(hb);
  d->glyphs = hb_face_get_glyph_count(d->face);
  if (d->glyphs == 0) return fail("face " + std::to_string(index) + ": no glyphs");
  const unsigned upem = hb_face_get_upem(d->face);
  d->metrics.units_per_em = static_cast<std::uint16_t>(std::clamp(upem, 16u, 16384u));
  d->font = hb_font_create(d->face);
  hb_font_set_scale(d->font, static_cast<int>(d->metrics.units_per_em), static_cast<int>(d->metrics.units_per_em));
  hb_font_make_immutable(d->font);
  for (hb_codepoint_t cp = 0; cp < 128; ++cp) {
    hb_codepoint_t g = 0;
    d->ascii_glyphs[cp] = hb_font_get_nominal_glyph(d->font, cp, &g) && g < detail::FaceData::NO_GLYPH
                              ? static_cast<std::uint16_t>(g)
                              : detail::FaceData::NO_GLYPH;
  }
  d->shaping = hb_font_create_sub_font(d->font);
  hb_font_set_funcs(d->shaping, font_shaping_funcs(), d->ascii_glyphs, nullptr);
  hb_font_make_immutable(d->shaping);
  d->coverage = hb_set_create();
  hb_face_collect_unicodes(d->face, d->coverage);
  for (hb_codepoint_t cp = 0; cp < 128; ++cp) {
    if (hb_set_has(d->coverage, cp)) d->ascii[cp >> 6] |= std::uint64_t{1} << (cp & 63);
  }

  d->family = font_name(d->face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (d->family.empty()) d->family = font_name(d->face, HB_OT_NAME_ID_FONT_FAMILY);
  d->subfamily = font_name(d->face, HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY);
  if (d->subfamily.empty()) d->subfamily = font_name(d->face, HB_OT_NAME_ID_FONT_SUBFAMILY);
  d->postscript = font_name(d->face, HB_OT_NAME_ID_POSTSCRIPT_NAME);
  if (d->family.empty()) return fail("face " + std::to_string(index) + ": no family name");

  d->attributes.weight = std::clamp(hb_style_get_value(d->font, HB_STYLE_TAG_WEIGHT), 1.0f, 1000.0f);
  d->attributes.width = std::clamp(hb_style_get_value(d->font, HB_STYLE_TAG_WIDTH), 50.0f, 200.0f);
  if (hb_style_get_value(d->font, HB_STYLE_TAG_ITALIC) > 0.5f) d->attributes.style = FontStyle::Italic;
  else if (hb_style_get_value(d->font, HB_STYLE_TAG_SLANT_ANGLE) != 0) d->attributes.style = FontStyle::Oblique;

  FaceMetrics& m = d->metrics;
  const float em = m.units_per_em;
  m.ascent = font_metric(d->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 0.8f * em);
  m.descent = -font_metric(d->font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -0.2f * em);
  m.line_gap = font_metric(d->font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, 0);
  m.x_height = font_metric(d->font, HB_OT_METRICS_TAG_X_HEIGHT, 0.5f * em);
  m.cap_height = font_metric(d->font, HB_OT_METRICS_TAG_CAP_HEIGHT, 0.7f * em);
  m.underline_offset = -font_metric(d->font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -0.1f * em);
  m.underline_size = font_metric(d->font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, 0.05f * em);
  m.strikeout_offset = font_metric(d->font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, 0.3f * em);
  m.strikeout_size = font_metric(d->font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, m.underline_size);

  const unsigned n_axes = hb_ot_var_get_axis_count(d->face);
  std::vector<hb_ot_var_axis_info_t> infos(n_axes);
  unsigned got = n_axes;
  if (n_axes > 0) hb_ot_var_get_axis_infos(d->face, 0, &got, infos.data());
  for (unsigned i = 0; i < got; ++i) {
    d->axes.push_back({infos[i].tag, infos[i].min_value, infos[i].default_value, infos[i].max_value,
                       (infos[i].flags & HB_OT_VAR_AXIS_FLAG_HIDDEN) != 0});
  }
  const unsigned n_inst = hb_ot_var_get_named_instance_count(d->face);
  for (unsigned i = 0; i < n_inst; ++i) {
    NamedInstance inst;
    inst.name = font_name(d->face, hb_ot_var_named_instance_get_subfamily_name_id(d->face, i));
    inst.coords.resize(got);
    unsigned count = got;
    hb_ot_var_named_instance_get_design_coords(d->face, i, &count, inst.coords.data());
    inst.coords.resize(count);
    d->instances.push_back(std::move(inst));
  }
  Face f;
  f.d_ = std::move(d);
  return f;
}

std::vector<Face> Face::load_all(const Blob& blob, std::string* error) {
  std::vector<Face> out;
  if (blob.empty()) {
    if (error != nullptr) *error = "no font data";
    return out;
  }
  hb_blob_t* hb = hb_blob_create(reinterpret_cast<const char*>(blob.data()), static_cast<unsigned>(blob.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // A bare font counts 0 or 1 here; a collection's count is bounded so a corrupt header
  // cannot ask for millions of faces.
  const unsigned count = std::clamp(hb_face_count(hb), 1u, 256u);
  hb_blob_destroy(hb);
  std::string first_error;
  for (unsigned i = 0; i < count; ++i) {
    std::string e;
    if (auto f = load(blob, i, &e)) out.push_back(std::move(*f));
    else if (first_error.empty()) first_error = e;
  }
  if (out.empty() && error != nullptr) *error = first_error.empty() ? "no face" : first_error;
  return out;
}

FontRef Face::ref() const { return d_ ? FontRef{d_->blob.id(), d_->index} : FontRef{}; }
const Blob& Face::blob() const { return d_->blob; }
const std::string& Face::family() const { return d_->family; }
const std::string& Face::subfamily() const { return d_->subfamily; }
const std::string& Face::postscript_name() const { return d_->postscript; }
FaceAttributes Face::attributes() const { return d_->attributes; }
const FaceMetrics& Face::metrics() const { return d_->metrics; }
std::uint32_t Face::glyph_count() const { return d_->glyphs; }
const std::vector<VariationAxis>& Face::axes() const { return d_->axes; }
const std::vector<NamedInstance>& Face::instances() const { return d_->instances; }
bool Face::has_char(char32_t cp) const {
  if (cp < 128) return (d_->ascii[cp >> 6] >> (cp & 63) & 1) != 0;
  return hb_set_has(d_->coverage, cp);
}

std::optional<std::uint32_t> Face::glyph(char32_t cp) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(d_->font, cp, &g)) return std::nullopt;
  return g;
}

std::span<const std::uint8_t> Face::table(std::uint32_t tag) const {
  hb_blob_t* t = hb_face_reference_table(d_->face, tag);
  unsigned len = 0;
  const char* data = hb_blob_get_data(t, &len);
  // The table blob is a view into our own bytes, which outlive it.
  std::span<const std::uint8_t> out;
  if (data != nullptr && len > 0) out = {reinterpret_cast<const std::uint8_t*>(data), len};
  hb_blob_destroy(t);
  return out;
}

std::vector<std::int16_t> Face::normalize(std::span<const FontVariation> settings) const {
  std::vector<std::int16_t> out;
  if (d_->axes.empty() || settings.empty()) return out;
  std::vector<hb_variation_t> vars;
  for (const FontVariation& v : settings) vars.push_back({v.tag, v.value});
  hb_font_t* f = hb_font_create(d_->face);
  hb_font_set_variations(f, vars.data(), static_cast<unsigned>(vars.size()));
  unsigned n = 0;
  const int* coords = hb_font_get_var_coords_normalized(f, &n);
  bool any = false;
  for (unsigned i = 0; i < n; ++i) any = any || coords[i] != 0;
  if (any) {
    for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<std::int16_t>(std::clamp(coords[i], -16384, 16384)));
  }
  hb_font_destroy(f);
  return out;
}

namespace {

struct FontOutlineSink {
  Outline* out;
  float k;
  bool open = false;
  void point(const FT_Vector* v) {
    out->points.push_back(static_cast<float>(v->x) * k);
    out->points.push_back(static_cast<float>(v->y) * k);
  }
};

int font_move(const FT_Vector* to, void* user) {
  auto* s = static_cast<FontOutlineSink*>(user);
  if (s->open) s->out->verbs.push_back(Outline::Verb::Close);
  s->out->verbs.push_back(Outline::Verb::Move);
  s->point(to);
  s->open = true;
  return 0;
}
int font_line(const FT_Vector* to, void* user) {
  auto* s = static_cast<FontOutlineSink*>(user);
  s->out->verbs.push_back(Outline::Verb::Line);
  s->point(to);
  return 0;
}
int font_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<FontOutlineSink*>(user);
  s->out->verbs.push_back(Outline::Verb::Quad);
  s->point(c);
  s->point(to);
  return 0;
}
int font_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<FontOutlineSink*>(user);
  s->out->verbs.push_back(Outline::Verb::Cubic);
  s->point(c1);
  s->point(c2);
  s->point(to);
  return 0;
}

// Sets or clears variation coordinates: FreeType takes 16.16 where we keep 2.14.
void font_set_coords(FT_Face face, std::span<const std::int16_t> coords) {
  if ((face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return;
  std::vector<FT_Fixed> fixed(coords.size());
  for (std::size_t i = 0; i < coords.size(); ++i) fixed[i] = static_cast<FT_Fixed>(coords[i]) * 4;
  FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()), fixed.empty() ? nullptr : fixed.data());
}

}  // namespace

std::optional<Outline> Face::outline(std::uint32_t glyph, std::span<const std::int16_t> coords, Hinting hinting, float size) const {
  FT_Face face = font_ft().get(d_->blob, d_->index);
  if (face == nullptr || glyph >= static_cast<std::uint32_t>(face->num_glyphs) || (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0) return std::nullopt;
  font_set_coords(face, coords);
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  float k = 1;
  if (size <= 0) {
    flags |= FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING;
  } else {
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(std::min(size, 16384.0f) * 64)), 72, 72) != 0) return std::nullopt;
    k = 1.0f / 64;
    switch (hinting) {
      case Hinting::None: flags |= FT_LOAD_NO_HINTING; break;
      case Hinting::Native: flags |= FT_LOAD_NO_AUTOHINT; break;
      case Hinting::Auto: flags |= FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT; break;
    }
  }
  if (FT_Load_Glyph(face, glyph, flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
  Outline out;
  FontOutlineSink sink{&out, k};
  FT_Outline_Funcs funcs{font_move, font_line, font_conic, font_cubic, 0, 0};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0) return std::nullopt;
  if (sink.open) out.verbs.push_back(Outline::Verb::Close);
  return out;
}

bool Face::has_color_strikes() const {
  FT_Face face = font_ft().get(d_->blob, d_->index);
  return face != nullptr && (face->face_flags & FT_FACE_FLAG_COLOR) != 0 && face->num_fixed_sizes > 0;
}

std::optional<ColorBitmap> Face::color_bitmap(std::uint32_t glyph, float size) const {
  FT_Face face = font_ft().get(d_->blob, d_->index);
  if (face == nullptr || face->num_fixed_sizes <= 0 || glyph >= static_cast<std::uint32_t>(face->num_glyphs)) return std::nullopt;
  int best = 0;
  const auto ppem = [&](int i) { return static_cast<float>(face->available_sizes[i].y_ppem) / 64.0f; };
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    const float a = ppem(i), b = ppem(best);
    // The smallest strike at least as large, else the largest.
    if ((a >= size && (b < size || a < b)) || (b < size && a > b)) best = i;
  }
  if (FT_Select_Size(face, best) != 0) return std::nullopt;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP || bm.pixel_mode != FT_PIXEL_MODE_BGRA) return std::nullopt;
  ColorBitmap out;
  out.width = bm.width;
  out.height = bm.rows;
  out.left = static_cast<float>(face->glyph->bitmap_left);
  out.top = static_cast<float>(face->glyph->bitmap_top);
  out.ppem = ppem(best);
  out.rgba.resize(static_cast<std::size_t>(bm.width) * bm.rows * 4);
  for (unsigned y = 0; y < bm.rows; ++y) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    for (unsigned x = 0; x < bm.width; ++x) {
      // FreeType's BGRA is premultiplied; hand out straight RGBA.
      const unsigned b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
      std::uint8_t* px = &out.rgba[(static_cast<std::size_t>(y) * bm.width + x) * 4];
      px[0] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (r * 255 + a / 2) / a));
      px[1] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (g * 255 + a / 2) / a));
      px[2] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (b * 255 + a / 2) / a));
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// --- Collection ---

std::uint64_t FontCollection::Generation::next() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

const FontCollection::Entry* FontCollection::entry(FontRef ref) const {
  for (const Family& fam : families_) {
    for (const Entry& e : fam.faces) {
      if (e.face.ref() == ref) return &e;
    }
  }
  return nullptr;
}

FamilyId FontCollection::register_face(const Face& face, std::optional<float> weight) {
  unregister_face(face.ref());
  const std::string key = font_lower(face.family());
  FamilyId id = 0;
  if (const auto it = by_name_.find(key); it != by_name_.end()) {
    id = it->second;
  } else {
    id = static_cast<FamilyId>(families_.size());
    families_.push_back({face.family(), {}});
    by_name_.emplace(key, id);
  }
  families_[id].faces.push_back({face, weight.value_or(face.attributes().weight)});
  generation_.bump();
  return id;
}

bool FontCollection::unregister_face(FontRef ref) {
  for (Family& fam : families_) {
    const auto it = std::find_if(fam.faces.begin(), fam.faces.end(), [&](const Entry& e) { return e.face.ref() == ref; });
    if (it != fam.faces.end()) {
      fam.faces.erase(it);
      generation_.bump();
      return true;
    }
  }
  return false;
}

LoadResult FontCollection::register_blob(const Blob& blob) {
  LoadResult out;
  for (const Face& f : Face::load_all(blob, &out.error)) {
    const FamilyId id = register_face(f);
    if (std::find(out.families.begin(), out.families.end(), id) == out.families.end()) out.families.push_back(id);
  }
  if (!out.families.empty()) out.error.clear();
  return out;
}

LoadResult FontCollection::load_file(const std::string& path) {
  LoadResult out;
  const std::optional<Blob> blob = read_font_file(path, &out.error);
  if (!blob) return out;
  out = register_blob(*blob);
  if (!out.ok()) out.error = path + ": " + out.error;
  return out;
}

std::optional<FamilyId> FontCollection::family_id(std::string_view name) const {
  const auto it = by_name_.find(font_lower(name));
  if (it == by_name_.end() || families_[it->second].faces.empty()) return std::nullopt;
  return it->second;
}

std::vector<FamilyId> FontCollection::family_ids() const {
  std::vector<FamilyId> out;
  for (FamilyId i = 0; i < families_.size(); ++i) {
    if (!families_[i].faces.empty()) out.push_back(i);
  }
  return out;
}

std::optional<std::string_view> FontCollection::family_name(FamilyId id) const {
  if (id >= families_.size() || families_[id].faces.empty()) return std::nullopt;
  return families_[id].name;
}

std::vector<Face> FontCollection::family_faces(FamilyId id) const {
  std::vector<Face> out;
  if (id < families_.size()) {
    for (const Entry& e : families_[id].faces) out.push_back(e.face);
  }
  return out;
}

const Face* FontCollection::face(FontRef ref) const {
  const Entry* e = entry(ref);
  return e != nullptr ? &e->face : nullptr;
}

std::optional<float> FontCollection::weight_of(FontRef ref) const {
  const Entry* e = entry(ref);
  return e != nullptr ? std::optional<float>(e->weight) : std::nullopt;
}

std::optional<FaceMatch> FontCollection::match(FamilyId id, const FaceAttributes& want) const {
  if (id >= families_.size() || families_[id].faces.empty()) return std::nullopt;
  std::vector<const Entry*> set;
  for (const Entry& e : families_[id].faces) set.push_back(&e);

  // Width: narrower first at or below normal, wider first above it.
  {
    const auto score = [&](const Entry* e) {
      const float w = e->face.attributes().width;
      if (w == want.width) return 0.0f;
      const bool toward = want.width <= 100 ? w < want.width : w > want.width;
      return (toward ? 0.0f : 1000.0f) + std::abs(w - want.width);
    };
    float best = score(set[0]);
    for (const Entry* e : set) best = std::min(best, score(e));
    std::erase_if(set, [&](const Entry* e) { return score(e) != best; });
  }
  // Style: the wanted one, then its nearest kin, then normal.
  {
    const auto score = [&](const Entry* e) {
      const FontStyle s = e->face.attributes().style;
      if (s == want.style) return 0;
      switch (want.style) {
        case FontStyle::Italic: return s == FontStyle::Oblique ? 1 : 2;
        case FontStyle::Oblique: return s == FontStyle::Italic ? 1 : 2;
        case FontStyle::Normal: return s == FontStyle::Oblique ? 1 : 2;
      }
      return 2;
    };
    int best = 3;
    for (const Entry* e : set) best = std::min(best, score(e));
    std::erase_if(set, [&](const Entry* e) { return score(e) != best; });
  }
  // Weight, as CSS orders the candidates.
  const float w = want.weight;
  const auto wscore = [&](const Entry* e) -> float {
    const float f = e->weight;
    if (f == w) return 0;
    if (w >= 400 && w <= 500) {
      if (f > w && f <= 500) return f - w;
      if (f < w) return 1000 + (w - f);
      return 2000 + (f - w);
    }
    if (w < 400) return f < w ? w - f : 1000 + (f - w);
    return f > w ? f - w : 1000 + (w - f);
  };
  const Entry* best = set[0];
  for (const Entry* e : set) {
    if (wscore(e) < wscore(best)) best = e;
  }
  FaceMatch m;
  m.face = best->face;
  m.family = id;
  m.synthesis.embolden = want.weight >= 600 && best->weight < 600 && best->face.axes().empty();
  if (want.style != FontStyle::Normal && best->face.attributes().style == FontStyle::Normal) m.synthesis.skew = 14;
  return m;
}

std::optional<FaceMatch> FontCollection::query(std::span<const std::string> stack, const FaceAttributes& attrs) const {
  for (const std::string& name : stack) {
    if (const auto id = family_id(name)) {
      if (auto m = match(*id, attrs)) return m;
    }
    for (FamilyId id : generic(name)) {
      if (auto m = match(id, attrs)) return m;
    }
  }
  return std::nullopt;
}

void FontCollection::set_generic(std::string_view keyword, std::vector<FamilyId> families) {
  generics_[font_lower(keyword)] = std::move(families);
  generation_.bump();
}

std::span<const FamilyId> FontCollection::generic(std::string_view keyword) const {
  const auto it = generics_.find(font_lower(keyword));
  if (it == generics_.end()) return {};
  return it->second;
}

void FontCollection::set_fallbacks(const FallbackKey& key, std::vector<FamilyId> families) {
  fallbacks_[key] = std::move(families);
  generation_.bump();
}

void FontCollection::append_fallbacks(const FallbackKey& key, std::span<const FamilyId> families) {
  std::vector<FamilyId>& list = fallbacks_[key];
  for (FamilyId id : families) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  }
  generation_.bump();
}

std::span<const FamilyId> FontCollection::fallbacks(const FallbackKey& key) const {
  const auto it = fallbacks_.find(key);
  if (it == fallbacks_.end()) return {};
  return it->second;
}

namespace detail {

hb_shape_plan_t* shape_plan_of(const FaceData& face, const hb_segment_properties_t& props, std::span<const hb_feature_t> features) {
  const auto same = [&](const ShapePlan& p) {
    if (p.direction != props.direction || p.script != props.script || p.language != props.language) return false;
    if (p.features.size() != features.size()) return false;
    for (std::size_t i = 0; i < features.size(); ++i) {
      const hb_feature_t &a = p.features[i], &b = features[i];
      if (a.tag != b.tag || a.value != b.value || a.start != b.start || a.end != b.end) return false;
    }
    return true;
  };
  ShapePlan* head = face.plans.load(std::memory_order_acquire);
  for (const ShapePlan* p = head; p != nullptr; p = p->next)
    if (same(*p)) return p->plan;
  auto* made = new ShapePlan{props.direction, props.script, props.language, {features.begin(), features.end()},
                             hb_shape_plan_create_cached2(face.face, &props, features.data(), static_cast<unsigned>(features.size()),
                                                          nullptr, 0, nullptr),
                             head};
  // Another thread may push the same key meanwhile: both plans work, and the list stays short.
  while (!face.plans.compare_exchange_weak(made->next, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
  return made->plan;
}

}  // namespace detail

}  // namespace typeset
