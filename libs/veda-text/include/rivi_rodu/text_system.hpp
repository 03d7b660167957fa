#pragma once
// The per-window owner of everything text needs: fonts, the layout caches, and the glyph
// side that turns laid-out text into atlas quads. One per framework window and overlay,
// on its UI thread. Text is set in the faces of a private font collection; `fixed_metrics`
// sets every text in typeset's fixed-metric face instead, for exact numbers in tests.
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/glyph_cache.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/fonts/trak.hpp>
#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/id.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/layout/shape.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rizo_zozod/pixels.hpp>
#include <typeset/font.hpp>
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

// What the primary-font caches are keyed by: the family whole, the weight's bits, italic.
struct PrimaryKey {
  std::uint8_t tag = 0;
  std::string name;  // of a named list
  std::uint32_t weight_bits = 0;
  bool italic = false;
  bool operator==(const PrimaryKey&) const = default;
};
struct PrimaryKeyHash {
  std::size_t operator()(const PrimaryKey& k) const;
};

using Variations = std::shared_ptr<const std::vector<typeset::FontVariation>>;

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

  // Every text in the fixed-metric face, whatever the family: exact, reproducible numbers.
  static TextSystem fixed_metrics(Families families = {});

  // The first face the family's stack resolves to.
  std::optional<typeset::FaceMatch> primary_font(const zevo_zovi::tok::Family& family, bool italic, float weight);
  // The hidden-axis settings of the primary face at the weight; cached.
  Variations primary_axes(const zevo_zovi::tok::Family& family, bool italic, float weight);
  // The primary face's tracking table; cached.
  std::shared_ptr<const fonts::trak::Trak> primary_trak(const zevo_zovi::tok::Family& family, bool italic,
                                                        float weight);
  // Ascent and descent of the family's first face, in ems.
  std::optional<std::pair<float, float>> primary_extents(const zevo_zovi::tok::Family& family, bool italic,
                                                         float weight);

  // Takes up the thread's chosen families; true when they changed and were applied.
  bool follow_chosen();
  // Builds family stacks from a new pair; an unchanged pair keeps every cache.
  void apply_families(std::string_view proportional, std::string_view monospace);
  // Empties everything that depends on which faces a stack resolves to.
  void drop_shaped();
  // Registers the process-wide full faces that arrived since the last follow.
  bool follow_full_faces();

  // The family stack of a span family, and the monospace stack.
  std::vector<std::string> family_stack(const zevo_zovi::tok::Family& family);

  // Shapes, breaks and aligns a span list, through the full-layout cache.
  SharedLayout layout_keyed(const layout::shape::Request& request);
  // The layout of an element's text: one layout, or a flow of paragraphs.
  paragraphs::TextLayout layout_text(const paragraphs::LayoutInput& input, bool multi_paragraph, bool wrap,
                                     std::uint8_t align, const paragraphs::TextLayout* previous, float scale,
                                     float max_width);
  // The advance table of a style at a scale; none (remembered) when it cannot estimate.
  std::shared_ptr<const paragraphs::lazy::AsciiLine> ascii_line(const layout::span::LayoutStyle& style, bool no_wrap,
                                                                float scale);
  // Shapes the flow's estimates nearest the band, within the budget (at least one) and the
  // distance; none without estimates, else the new flow and whether heights changed.
  std::optional<std::pair<std::shared_ptr<const paragraphs::ParagraphLayout>, bool>> fill_paragraphs(
      const paragraphs::ParagraphLayout& layout, std::uint64_t seconds, std::uint32_t nanos, float band_top,
      float band_bottom, float max_distance);
  // Shapes every estimate under a highlight, replacing the flow in the slot.
  void prepare_highlights(std::shared_ptr<const paragraphs::ParagraphLayout>& flow,
                          std::span<const layout::span::TextHighlight> highlights);
  // A single-line run, through the run-layout cache.
  std::shared_ptr<const layout::run::RunLayout> run_layout(const layout::run::Run& run,
                                                           const layout::span::LayoutStyle& style, float scale);
  // The id stamped on a cached layout.
  std::optional<std::uint64_t> layout_id(const SharedLayout& layout) const;

  // Closes a commit: drops superseded entries, trims the caches to their budget and
  // advances the commit number.
  void end_commit();
  // A window at rest keeps only what the last two commits used.
  void rest();
  // Entries of this owner id go at the next commit end unless used in it.
  void supersede(std::uint64_t id);
  void forget_diff();
  // Every key of the full-layout cache now.
  std::unordered_set<std::uint64_t> layout_keys() const;
  // Stamps layouts made since `before` with a new pass and trims prepared layouts nobody
  // else holds to the budget; returns how many were stamped.
  std::size_t keep_prepared(const std::unordered_set<std::uint64_t>& before, std::uint64_t budget);
  // A layout of a value that changes between commits; leaves no new cache entry behind.
  SharedLayout layout_live(std::string_view text, const layout::span::LayoutStyle& style, float scale);

  // Behind a pointer so the layout context's reference survives moves.
  std::unique_ptr<typeset::FontCollection> fonts;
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
  fonts::trak::Cache face_traks;
  std::unordered_map<PrimaryKey, std::shared_ptr<const fonts::trak::Trak>, PrimaryKeyHash> traks_by_family;
  std::unordered_map<PrimaryKey, Variations, PrimaryKeyHash> axes_by_family;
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
  struct Shaping;
  SharedLayout shape(const layout::shape::Request& request, std::uint64_t shape_key, std::uint64_t break_key,
                     bool balanced, bool use_blocks);
  typeset::Layout build_styled(const layout::shape::Request& request, const Shaping& s, bool balanced,
                               bool use_blocks);
  void break_and_align(typeset::Layout& layout, const layout::shape::Request& request, float y = 0) const;
  SharedLayout stamp(SharedLayout layout);
  void drop_stale_shape_keys();
  // Font loading the system-font side does; nothing is installed to look up yet.
  void load_installed(std::string_view list);
  void load_symbol_families();
  void load_system_mono();
  bool slot_resolves(std::string_view slot) const;
};

}  // namespace rivi_rodu
