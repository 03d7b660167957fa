#pragma once
// Font data, faces and the font collection. A blob is shared immutable font bytes with an
// identity; a face is a blob and an index into it (a collection file holds several). The
// collection registers faces under their family names, matches a family stack and
// attributes to a face the CSS way, and keeps fallback family lists per (script, locale).
// It never looks at the system's fonts: callers load files by path.
#include <typeset/face.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace typeset {

// Shared font bytes; `id` is unique in the process and never 0 (0 is the fixed face).
class Blob {
 public:
  Blob() = default;
  explicit Blob(std::vector<std::uint8_t> bytes);
  // Bytes that live as long as the program, e.g. built into it; not copied.
  static Blob from_static(const std::uint8_t* data, std::size_t size);
  // Bytes that live as long as `owner` does, shared by every copy.
  static Blob adopt(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);

  std::uint64_t id() const { return id_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const void> owned_;  // the vector or the file mapping the bytes live in
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t id_ = 0;
};

// A whole file, mapped read-only when it is a regular file (only the pages read become
// resident: a fallback face draws a few glyphs of a large file), else read; on failure the
// error names the file and the reason.
std::optional<Blob> read_font_file(const std::string& path, std::string* error);

enum class FontStyle : std::uint8_t { Normal = 0, Italic = 1, Oblique = 2 };

// What font matching compares: weight 1–1000, width in percent of normal.
struct FaceAttributes {
  float weight = 400;
  float width = 100;
  FontStyle style = FontStyle::Normal;
  bool operator==(const FaceAttributes&) const = default;
};

// Vertical metrics in font units; descent is positive below the baseline.
struct FaceMetrics {
  std::uint16_t units_per_em = 1000;
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float x_height = 0;
  float cap_height = 0;
  float underline_offset = 0;  // below the baseline, positive down
  float underline_size = 0;
  float strikeout_offset = 0;  // above the baseline, positive up
  float strikeout_size = 0;
  bool operator==(const FaceMetrics&) const = default;
};

struct VariationAxis {
  std::uint32_t tag = 0;
  float min = 0;
  float def = 0;
  float max = 0;
  bool hidden = false;
  bool operator==(const VariationAxis&) const = default;
};

struct NamedInstance {
  std::string name;
  std::vector<float> coords;  // one per axis, in user units
  bool operator==(const NamedInstance&) const = default;
};

// How glyph outlines are fitted to the pixel grid: not at all, by the font's own
// instructions, or by FreeType's automatic hinter in its light mode.
enum class Hinting : std::uint8_t { None = 0, Native = 1, Auto = 2 };

// A glyph outline as path verbs and points (x, y pairs, y up); every contour closes.
struct Outline {
  enum class Verb : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Close = 4 };
  std::vector<Verb> verbs;
  std::vector<float> points;
  bool operator==(const Outline&) const = default;
};

// A glyph of a colour bitmap strike: straight RGBA rows, top-left origin, placed with its
// left and top at the pen (top above the baseline); `ppem` is the strike's own size.
struct ColorBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float left = 0;
  float top = 0;
  float ppem = 0;
  std::vector<std::uint8_t> rgba;
};

namespace detail {
struct FaceData;
}

// One face of a blob. Cheap to copy; every copy shares the parsed data, which is read-only
// and safe to use from any thread.
class Face {
 public:
  Face() = default;
  // Every face of a font file's bytes (several for a "ttcf" collection). A blob that holds
  // no usable face gives none and an error.
  static std::vector<Face> load_all(const Blob& blob, std::string* error);
  static std::optional<Face> load(const Blob& blob, std::uint32_t index, std::string* error);

  bool valid() const { return d_ != nullptr; }
  FontRef ref() const;
  const Blob& blob() const;
  // The typographic family name, else the family name.
  const std::string& family() const;
  const std::string& subfamily() const;
  const std::string& postscript_name() const;
  FaceAttributes attributes() const;
  const FaceMetrics& metrics() const;
  std::uint32_t glyph_count() const;
  const std::vector<VariationAxis>& axes() const;
  const std::vector<NamedInstance>& instances() const;
  bool has_char(char32_t cp) const;
  // The nominal glyph of a character, or none.
  std::optional<std::uint32_t> glyph(char32_t cp) const;
  // A table's bytes, empty when absent.
  std::span<const std::uint8_t> table(std::uint32_t tag) const;
  // Normalized coordinates (2.14) of user-space axis settings; unknown tags are ignored.
  std::vector<std::int16_t> normalize(std::span<const FontVariation> settings) const;

  // A glyph's outline at normalized coordinates: in font units when `size` is 0 (always
  // unhinted), else in pixels at that size. None for a glyph without one. Uses FreeType on
  // the calling thread.
  std::optional<Outline> outline(std::uint32_t glyph, std::span<const std::int16_t> coords, Hinting hinting,
                                 float size = 0) const;
  bool has_color_strikes() const;
  // The glyph from the strike nearest `size` (the next larger one first).
  std::optional<ColorBitmap> color_bitmap(std::uint32_t glyph, float size) const;

  const detail::FaceData* data() const { return d_.get(); }
  bool operator==(const Face& o) const { return d_ == o.d_; }

 private:
  std::shared_ptr<const detail::FaceData> d_;
};

using FamilyId = std::uint32_t;

// The fallback list of a script (ISO 15924 tag as make_tag("Hebr")) for a locale; an empty
// locale is the script's own list.
struct FallbackKey {
  std::uint32_t script = 0;
  std::string locale;
  auto operator<=>(const FallbackKey&) const = default;
};

// A face chosen for a family stack and attributes, with what drawing must synthesise.
struct FaceMatch {
  Face face;
  FamilyId family = 0;
  Synthesis synthesis;
};

// What loading a file or a blob added.
struct LoadResult {
  std::vector<FamilyId> families;  // distinct, in the order first added
  std::string error;               // empty on success
  bool ok() const { return error.empty(); }
};

class FontCollection {
 public:
  // Adds a face under its family; `weight` overrides the weight the face declares. A face
  // registered again replaces its earlier registration (so a new weight takes effect).
  FamilyId register_face(const Face& face, std::optional<float> weight = std::nullopt);
  // Removes a face; a family left without faces disappears from lookups.
  bool unregister_face(FontRef ref);
  // Every face of the bytes.
  LoadResult register_blob(const Blob& blob);
  // Every face of a file; a missing or unreadable file adds nothing and names the file.
  LoadResult load_file(const std::string& path);

  // By name, ASCII case-insensitively.
  std::optional<FamilyId> family_id(std::string_view name) const;
  std::vector<FamilyId> family_ids() const;
  std::optional<std::string_view> family_name(FamilyId id) const;
  std::vector<Face> family_faces(FamilyId id) const;
  // The face registered under a reference, or null.
  const Face* face(FontRef ref) const;
  std::optional<float> weight_of(FontRef ref) const;

  // CSS font matching inside one family.
  std::optional<FaceMatch> match(FamilyId id, const FaceAttributes& attrs) const;
  // The first family of the stack that exists (names, or generic keywords set below).
  std::optional<FaceMatch> query(std::span<const std::string> stack, const FaceAttributes& attrs) const;
  // The families a generic keyword ("sans-serif", "monospace", "emoji", ...) stands for.
  void set_generic(std::string_view keyword, std::vector<FamilyId> families);
  std::span<const FamilyId> generic(std::string_view keyword) const;

  void set_fallbacks(const FallbackKey& key, std::vector<FamilyId> families);
  void append_fallbacks(const FallbackKey& key, std::span<const FamilyId> families);
  std::span<const FamilyId> fallbacks(const FallbackKey& key) const;

  // Bumped by every change; layouts made before a change may name stale faces. No two
  // differing collections share a generation (a copy shares its original's until either
  // changes), so it also tells what was found in one collection apart from another's.
  std::uint64_t generation() const { return generation_.value; }

 private:
  struct Entry {
    Face face;
    float weight = 400;
  };
  struct Family {
    std::string name;
    std::vector<Entry> faces;
  };
  const Entry* entry(FontRef ref) const;

  std::vector<Family> families_;
  std::map<std::string, FamilyId, std::less<>> by_name_;  // lower-cased
  std::map<std::string, std::vector<FamilyId>, std::less<>> generics_;
  std::map<FallbackKey, std::vector<FamilyId>> fallbacks_;
  // Drawn from one counter for every collection; an emptied (moved-from) collection draws a
  // new one. Every empty collection starts at 0.
  struct Generation {
    std::uint64_t value = 0;
    Generation() = default;
    Generation(const Generation&) = default;
    Generation& operator=(const Generation&) = default;
    Generation(Generation&& o) noexcept : value(o.value) { o.value = next(); }
    Generation& operator=(Generation&& o) noexcept {
      value = o.value;
      o.value = next();
      return *this;
    }
    void bump() { value = next(); }
    static std::uint64_t next();
  };
  Generation generation_;
};

// The faces built into the program: the sans-serif family's Regular, Medium and SemiBold
// and the monospace family's Regular and Medium.
struct BuiltinFonts {
  std::vector<Blob> sans;
  std::vector<Blob> mono;
};
const BuiltinFonts& builtin_fonts();

}  // namespace typeset
