#pragma once
// The per-window owner of everything text needs: fonts, the layout caches, and the glyph
// side that turns laid-out text into atlas quads. One per framework window and overlay,
// on its UI thread. Text is set in the faces of a private font collection; `fixed_metrics`
// sets every text in typeset's fixed-metric face instead, for exact numbers in tests.
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/glyph_cache.hpp>
#include <rivi_rodu/atlas/glyph_emit.hpp>
#include <rivi_rodu/atlas/mask_cache.hpp>
#include <rivi_rodu/atlas/render_mode.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/fonts/trak.hpp>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/color.hpp>
#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/id.hpp>
#include <rivi_rodu/layout/rich.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/layout/shape.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/outline/path.hpp>
#include <rivi_rodu/raster/smoothing.hpp>
#include <rizo_zozod/pixels.hpp>
#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::defaults {
class UserDefaults;
}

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
  // The built-in faces' family, what a window that names none draws and measures in.
  static constexpr std::string_view DEFAULT_FAMILY = "Inter";
  // For a window or overlay being created: the thread's chosen families, else the defaults,
  // an empty list standing for `DEFAULT_FAMILY`.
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
  // The full-layout cache key `layout_keyed` last answered under; 0 when that layout was not
  // cached.
  std::uint64_t last_layout_key = 0;
  // Uses the cached layout under `key` again in this commit, as a cache hit of the same
  // request would: true when the entry still holds `layout`, else nothing changes.
  bool reuse_layout(std::uint64_t key, const SharedLayout& layout);
  // An element's text as one layout, with the element's settings.
  SharedLayout layout_for_spec(const paragraphs::LayoutInput& input, std::uint32_t wrap, std::uint8_t align,
                               float scale, float width);
  // A piece of an element's text (the visible part of an elided one) with its own spans;
  // not cached unless `cacheable`.
  SharedLayout layout_cut(const paragraphs::LayoutInput& input, std::string_view text,
                          std::span<const layout::span::Span> spans, std::uint32_t wrap, std::uint8_t align,
                          float scale, float width, bool cacheable);
  // A free-standing rich text.
  SharedLayout layout_rich(std::string_view text, std::span<const layout::span::Span> spans,
                           const layout::span::LayoutStyle& style, std::uint32_t wrap, float scale, float width);
  SharedLayout layout_rich_with(std::string_view text, std::span<const layout::span::Span> spans,
                                const layout::span::LayoutStyle& style, std::uint32_t wrap,
                                layout::rich::RichLayoutOptions options, float scale, float width);
  // Strike-through bars over the boxes of each entry, placed from the run covering most
  // of each box.
  void strike_decorations(const typeset::Layout& layout, std::span<const layout::span::Span> spans,
                          std::span<const paragraphs::Piece::Strike> strikes, const layout::span::Rgba& color,
                          std::pair<float, float> offset, float scale,
                          std::vector<layout::decorations::PaintedDeco>& out) const;
  // Boxes of decorated spans (ringed where a request overlaps them) and their underlines.
  void decorations_with_rings(const typeset::Layout& layout, std::span<const layout::span::Span> spans,
                              std::span<const layout::decorations::RingRequest> rings, std::pair<float, float> offset,
                              float radius, float scale, std::vector<layout::decorations::PaintedDeco>& out) const;
  // Highlight boxes over a flow, only for paragraphs in the band [band_top, band_bottom].
  void highlight_decorations_flow(const paragraphs::TextFlow& flow, std::span<const layout::span::TextHighlight> highlights,
                                  std::size_t text_len, std::pair<float, float> offset, float scale, float band_top,
                                  float band_bottom, std::vector<layout::decorations::PaintedDeco>& out) const;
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

  // Full layouts made so far (cache misses), for telemetry.
  std::uint64_t layouts_made = 0;

  // Closes a commit: drops superseded entries, trims the caches to their budget and
  // advances the commit number.
  void end_commit();
  // A window at rest keeps only what the last two commits used.
  void rest();
  // Entries of this owner id go at the next commit end unless used in it.
  void supersede(std::uint64_t id);
  // Lets go at once of large layouts that only the caches still hold, as when the last node
  // showing a big text has finished leaving between commits.
  void release_unheld_large();
  void forget_diff();
  // Every key of the full-layout cache now.
  std::unordered_set<std::uint64_t> layout_keys() const;
  // Stamps layouts made since `before` with a new pass and trims prepared layouts nobody
  // else holds to the budget; returns how many were stamped.
  std::size_t keep_prepared(const std::unordered_set<std::uint64_t>& before, std::uint64_t budget);
  // A layout of a value that changes between commits; leaves no new cache entry behind.
  SharedLayout layout_live(std::string_view text, const layout::span::LayoutStyle& style, float scale);

  // Glyph drawing. Once a frame before any emission: settles the mode, starts the atlas
  // frame, steps the text paths and the quad cache, trims the colour images.
  void begin_frame_pinned(std::uint32_t pinned);

  // Icons: a coverage quad in the atlas (tinted like a glyph), an icon's own-colour image, its
  // kind. Blank icons answer none and are remembered as blank.
  std::optional<atlas::GlyphQuad> icon_quad(const icon::Icon& icon, std::uint32_t size, std::array<float, 2> position);
  std::optional<atlas::GlyphQuad> icon_quad_facing(const icon::Icon& icon, std::uint32_t size,
                                                   std::array<float, 2> position, bool facing);
  // Drawn in a size square from coverage rendered at `exact` (to 1/64 pixel); mirrored when facing.
  std::optional<atlas::GlyphQuad> icon_quad_sized(const icon::Icon& icon, std::uint32_t size,
                                                  std::array<float, 2> position, bool facing, float exact);
  icon::IconKind icon_kind(const icon::Icon& icon);
  // Null for mask and animated icons and when rendering failed; owned by the text system.
  const rizo_zozod::pixels::Pixels* color_icon(const icon::Icon& icon, std::uint32_t size,
                                               const zevo_zovi::color::Color& color, bool one_color);
  // Animated icons: whether the icon still moves at `now` for an instance started at `start`,
  // and its frame in the atlas. `start_id` tells running instances apart.
  bool icon_anim_live(const icon::Icon& icon, double now, double start);
  std::optional<icon::anim::FrameAnswer> animated_icon_quad(const icon::Icon& icon, std::uint32_t size,
                                                            std::array<float, 2> position, bool facing,
                                                            std::uint64_t start_id, float exact, double now,
                                                            double start);
  std::optional<icon::anim::FrameAnswer> animated_icon_quad_in_place(const icon::Icon& icon, std::uint32_t size,
                                                                     std::array<float, 2> position, bool facing,
                                                                     std::uint64_t start_id, float exact, double now,
                                                                     double start);
  bool icon_anim_slots_ready(const icon::Icon& icon, std::uint32_t size, bool facing, std::uint64_t start_id,
                             float exact);
  // The inks of the text about to be emitted.
  void set_glyph_inks(const std::array<float, 3>& color, std::span<const layout::span::Span> spans);
  void set_font_smoothing(std::uint8_t mode);
  // Before each text: whether it goes the outline way this frame.
  outline::path::Step begin_text(std::uint64_t text_key, bool wants_outlines);
  raster::voduvoze::Outline find_outline(const atlas::glyph_emit::Face& face, std::span<const std::int16_t> coords,
                                         float ppem, std::uint32_t glyph);
  raster::voduvoze::Look outline_look(const atlas::glyph_emit::Face& face, std::span<const std::int16_t> coords,
                                      float ppem, std::uint32_t ink, bool hinted_at_size);
  float coverage_exponent(const std::array<float, 4>& rgba) const;
  // Cached glyph quads hold while this stays the same.
  std::uint64_t emit_key() const;

  // The glyphs of the lines meeting the band [top, bottom]; of a line wider than
  // `atlas::glyph_emit::WIDE_LINE` clusters, only those near [left, right] (device pixels).
  void glyphs_in_band(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                      std::vector<atlas::GlyphQuad>& quads, float scale, float band_top, float band_bottom,
                      float left = -std::numeric_limits<float>::infinity(),
                      float right = std::numeric_limits<float>::infinity());
  void glyphs_for_layout(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                         std::vector<atlas::GlyphQuad>& quads);
  void glyphs_for_layout_scaled(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                                std::vector<atlas::GlyphQuad>& quads, float scale);
  // One piece of a single-line layout: the glyphs of the grapheme starting at byte `key`.
  void glyphs_in_scaled(const layout::run::RunLayout& layout, std::uint32_t key, std::array<float, 2> origin,
                        std::vector<atlas::GlyphQuad>& quads, float scale);
  // As `glyphs_in_band`, replaying the quads cached for the layout.
  void glyphs_in_band_cached(const SharedLayout& layout, std::array<float, 2> origin, bool inks,
                             std::vector<atlas::GlyphQuad>& quads, float scale, float band_top, float band_bottom,
                             float left = -std::numeric_limits<float>::infinity(),
                             float right = std::numeric_limits<float>::infinity());
  atlas::glyph_emit::Outcome push_glyph(const atlas::glyph_emit::Face& face, std::span<const std::int16_t> coords,
                                        std::uint32_t glyph, std::array<float, 2> position, float scale,
                                        std::uint32_t ink, std::uint32_t byte, std::vector<atlas::GlyphQuad>& quads);
  atlas::ColorGlyph add_color_glyph(const atlas::GlyphKey& key, rizo_zozod::pixels::Pixels image, std::int32_t left,
                                    std::int32_t top, std::uint32_t w, std::uint32_t h);
  // A replayed quad's slot is drawn this frame.
  void touch_quad(const atlas::AtlasGlyph& slot) {
    atlas.touch_page(slot.page, std::uint64_t{slot.w} * slot.h);
  }
  std::uint32_t ink_of(std::uint32_t byte) {
    return atlas::glyph_emit::ink_search(ink_spans, byte, ink_last);
  }
  std::uint8_t key_style() const;

  // Behind a pointer so the layout context's reference survives moves.
  std::unique_ptr<typeset::FontCollection> fonts;
  typeset::LayoutContext layout_cx;
  layout::cache::LayoutTable layouts;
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
  icon::color::ColorIcons color_icons;
  icon::anim::AnimatedIcons animated_icons;
  std::vector<std::uint8_t> raster_inks;
  fonts::trak::Cache face_traks;
  std::unordered_map<PrimaryKey, std::shared_ptr<const fonts::trak::Trak>, PrimaryKeyHash> traks_by_family;
  std::unordered_map<PrimaryKey, Variations, PrimaryKeyHash> axes_by_family;
  atlas::glyph_cache::GlyphCache glyph_cache;
  atlas::mask_cache::Masks masks;
  raster::macos::smoothing::Smoothing smoothing;
  std::uint8_t requested_mode = 0;
  std::uint8_t effective_mode = 0;
  std::uint8_t outline_text = 0;
  // Where "AppleFontSmoothing" is read; none: no value, smoothing allowed.
  platform::defaults::UserDefaults* user_defaults = nullptr;
  std::map<std::pair<std::uint64_t, std::uint32_t>, raster::voduvoze::FaceKind> face_kinds;
  std::array<float, 2> origin_offset{};
  std::vector<atlas::glyph_emit::InkSpan> ink_spans;
  std::size_t ink_last = 0;
  std::vector<rizo_zozod::pixels::Pixels> color_images;
  std::uint64_t color_bytes = 0;
  // Glyphs too large for a page: drawn as outlines from now on, or not at all.
  std::unordered_set<atlas::GlyphKey, atlas::GlyphKeyHash> oversized;
  outline::path::Paths paths;
  std::vector<std::uint32_t> glyph_bytes;
  std::vector<std::int16_t> glyph_coords;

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
  // Drops shaped layouts when the chosen language changed since the last look.
  void follow_language();
  void emit_line_glyphs(const typeset::Layout& layout, const typeset::Line& line, std::array<float, 2> origin,
                        bool inks, std::vector<atlas::GlyphQuad>& quads, float scale);
  // A wide line's glyphs near [left, right] only, placed from their clusters' x.
  void emit_wide_line_glyphs(const typeset::Layout& layout, const typeset::Line& line, std::array<float, 2> origin,
                             bool inks, std::vector<atlas::GlyphQuad>& quads, float scale, float left, float right);
  void apply_mode(std::uint8_t mode);
  struct Shaping;
  SharedLayout shape(const layout::shape::Request& request, std::uint64_t shape_key, std::uint64_t break_key,
                     bool balanced, bool use_blocks);
  typeset::Layout build_styled(const layout::shape::Request& request, const Shaping& s, bool balanced,
                               bool use_blocks);
  void break_and_align(typeset::Layout& layout, const layout::shape::Request& request, float y = 0) const;
  SharedLayout stamp(SharedLayout layout);
  void drop_stale_shape_keys();
  // Removes the mapping of a layout leaving the cache, when its shaping key still names it.
  void unmap_erased(std::uint64_t key, const layout::cache::Entry<SharedLayout>& e);
  // Whether every shaping key is one a cached layout accounts for (none can be stale).
  bool shape_keys_all_named() const;
  // Running cost sums of `layouts` (all entries, those stamped with `commit`, with the one
  // before), so a commit end that evicts nothing need not walk the whole cache. Checked
  // against the cache size and commit number; recounted when they disagree.
  struct LayoutTally {
    std::uint64_t all = 0, now = 0, prev = 0;
    std::size_t size = 0;
    std::uint32_t commit = 0;
    bool valid = false;
  } tally_;
  bool tally_usable() const { return tally_.valid && tally_.commit == commit && tally_.size == layouts.size(); }
  void tally_recount();
  void tally_add(const layout::cache::Entry<SharedLayout>& e, int sign);
  // Stamps a hit with this commit.
  void touch_layout(layout::cache::Entry<SharedLayout>& e);
  layout::cache::Entry<SharedLayout>& put_layout(std::uint64_t key, layout::cache::Entry<SharedLayout> e);
  // Points the shaping key at the entry under `brk`, unless it already does; the entry it
  // named before no longer counts as named.
  void map_shape(std::uint64_t shape, std::uint64_t brk, layout::cache::Entry<SharedLayout>& entry);
  void erase_layout(layout::cache::LayoutTable::iterator it);
  // Where `reuse_layout` found its entries in the last commit, in call order, and this
  // commit's so far: a commit keeping the same texts finds each at the next one without a
  // probe. Positions are checked against the key, so a stale one only costs a find.
  std::vector<std::uint32_t> reuse_trail_, reuse_next_;
  std::size_t reuse_at_ = 0;
  // A layout left the cache outside the sweeps that count what they erase, so a shape key
  // may name it.
  bool shape_keys_stale = false;
  // A layout of a text of a mebibyte or more was made in this commit: its scratch, and the
  // copies of the text the commit made and dropped, are given back at its end.
  bool large_made_ = false;
  // Font loading the system-font side does; nothing is installed to look up yet.
  void load_installed(std::string_view list);
  void load_symbol_families();
  void load_system_mono();
  bool slot_resolves(std::string_view slot) const;
};

}  // namespace rivi_rodu
