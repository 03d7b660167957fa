#pragma once
// The per-window owner of everything text needs: fonts, the layout caches, and the glyph
// side that turns laid-out text into atlas quads. One per framework window and overlay,
// on its UI thread. Until the font collection lands every text is set in typeset's fixed
// face.
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/glyph_cache.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/id.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/layout/shape.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rizo_zozod/pixels.hpp>
#include <typeset/layout.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rivi_rodu {

namespace paragraphs::lazy {
struct AsciiLine;
}

// The proportional and the monospace family list, as CSS-style lists.
using Families = std::pair<std::string, std::string>;

class TextSystem {
 public:
  using FaceData = fonts::system_fonts::FaceData;

  // A complete text system from the app's faces (none: the built-in ones) and families.
  static TextSystem new_local(std::span<const FaceData> faces, Families families);
  // An empty collection and an atlas without pages: the base of `new_local` and the
  // placeholder a window keeps while its text system is lent out.
  static TextSystem empty();
  // For a window or overlay being created: the thread's chosen families, else the defaults.
  static TextSystem for_window(std::span<const FaceData> faces, Families default_families);

  // Ascent and descent of the family's first face, in ems.
  std::optional<std::pair<float, float>> primary_extents(const zevo_zovi::tok::Family& family, bool italic,
                                                         float weight);

  // Shapes, breaks and aligns a span list, through the full-layout cache.
  SharedLayout layout_keyed(const layout::shape::Request& request);
  // The layout of an element's text: one layout, or a flow of paragraphs.
  paragraphs::TextLayout layout_text(const paragraphs::LayoutInput& input, bool multi_paragraph, bool wrap,
                                     std::uint8_t align, const paragraphs::TextLayout* previous, float scale,
                                     float max_width);
  // A single-line run, through the run-layout cache.
  std::shared_ptr<const layout::run::RunLayout> run_layout(const layout::run::Run& run,
                                                           const layout::span::LayoutStyle& style, float scale);
  // The id stamped on a cached layout.
  std::optional<std::uint64_t> layout_id(const SharedLayout& layout) const;

  typeset::LayoutContext layout_cx;
  std::unordered_map<std::uint64_t, layout::cache::Entry<SharedLayout>> layouts;
  std::unordered_map<std::uint64_t, std::uint64_t> shape_keys;
  std::unordered_set<std::uint64_t> superseded;
  std::unordered_map<std::uint64_t, layout::cache::Entry<layout::cache::CachedElision>> elisions;
  std::unordered_map<std::uint64_t, layout::cache::Entry<std::shared_ptr<const paragraphs::ParagraphLayout>>>
      paragraphs;
  std::shared_ptr<const paragraphs::ParagraphLayout> last_paragraphs;
  std::optional<paragraphs::keying::LineScan> line_scan;
  std::unordered_map<std::uint64_t, std::shared_ptr<const paragraphs::lazy::AsciiLine>> ascii_lines;
  std::unordered_map<std::uint64_t, layout::cache::Entry<std::shared_ptr<const layout::run::RunLayout>>> runs;
  layout::id::LayoutIds layout_ids;
  Families families;
  Families slots;
  std::vector<std::string_view> symbol_families;
  std::optional<std::vector<std::string_view>> math_families;
  std::optional<std::vector<std::string_view>> mono_script_families;
  std::optional<std::vector<std::string>> system_mono;
  std::unordered_map<std::string, std::vector<std::uint32_t>> loaded_files;
  fonts::system_fonts::Fallbacks fallbacks;
  std::unordered_set<std::string> looked_up;
  atlas::Atlas atlas;
  std::unordered_map<atlas::GlyphKey, atlas::ColorGlyph, atlas::GlyphKeyHash> color_glyphs;
  std::vector<rizo_zozod::pixels::Pixels> icon_pixels;
  std::vector<std::uint8_t> raster_inks;
  atlas::glyph_cache::GlyphCache glyph_cache;

  std::uint32_t commit = 0;
  std::optional<paragraphs::keying::TextDiff> diff;
  std::uint64_t chosen_seen = 0;
  std::uint64_t full_faces_seen = 0;
  std::optional<std::string_view> emoji_family;
  std::uint64_t scripts_loaded = 0;
  bool mono_named = false;
  std::optional<std::string> language;
  std::uint64_t language_epoch_seen = 0;

 private:
  SharedLayout shape_fixed(const layout::shape::Request& request, std::uint8_t direction);
  void break_and_align(typeset::Layout& layout, const layout::shape::Request& request, float y = 0) const;
  SharedLayout stamp(SharedLayout layout);
};

}  // namespace rivi_rodu
