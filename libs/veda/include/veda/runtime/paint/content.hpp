#pragma once
// Painting what a node shows besides its box: the record the paint build hands content
// painting for one node, the rules every content kind shares (raster zoom, crispness, the
// alignment width), and what content painting keeps between frames.
#include <veda/el/selection_look.hpp>
#include <veda/render/instance.hpp>
#include <veda/runtime/paint/grid.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/pill_chips.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace rivi_rodu::icon {
struct Icon;
}

namespace veda::runtime::paint::content {

using Rect4 = std::array<float, 4>;

// Everything the paint build worked out for one node this frame; device pixels unless said.
struct ContentFrame {
  std::uint32_t tint_on = 0;
  zevo_zovi::Color tint;
  std::int32_t spin_on = 0;
  float spin = 0;
  std::uint32_t placement = 0;  // 0 normal, 1 fitted content
  float width_scale = 1;        // fitted content: the fit's scale
  std::array<float, 2> offset{};  // fitted content: the content origin in layout points
  std::uint32_t caret_on = 0;
  Rect4 caret{};          // x, y, width, height
  Rect4 box{};            // drawn x0, y0, x1, y1 after motion
  Rect4 layout_box{};     // laid-out x0, y0, x1, y1
  std::array<float, 2> glide{};
  std::array<float, 2> icon_size{};  // points, before the runtime's scale
  std::array<float, 2> parent_origin{};
  Rect4 radii{};
  float zoom = 1;
  float opacity = 1;
  float progress = 1;
  Rect4 clip = render::instance::UNBOUNDED;
  Rect4 fade{};  // widths left, top, right, bottom
  float group_mix = 0;
  float tint_mix = 0;
  float alt_zoom = 1;
  float band_top = -1e9f;
  float band_bottom = 1e9f;
  std::uint8_t gliding = 0;
  std::uint8_t zoom_mode = 0;  // 0 exact, 1 quarter octave, 2+ alt_zoom
};

// A range of a node's text: selections and marks of the frame, in source bytes.
struct NodeRange {
  std::size_t node = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const NodeRange&) const = default;
};

// The zoom text and icons are rasterized at; `zooming` is raised when quantising.
float raster_zoom(const ContentFrame& frame, bool& zooming);
// How far images and icons keep their whole-pixel size: 1 at zoom 1, 0 a 1/32 zoom away.
float crispness(float zoom, bool fitted);
// The width a text takes for alignment: its zoomed width rounded up to 1/64 px, forgiving
// 0.001 px of noise.
float align_width(float layout_width, float zoom);
// Where an aligned text starts inside [left, right]: 0 start, 1 centre, 2 end.
float aligned_x(std::uint8_t align, bool rtl, bool wraps, float left, float right, float width);
// The colour moved toward the group colour and the tint by the frame's mixes.
zevo_zovi::Color mix_color(zevo_zovi::Color color, const std::optional<zevo_zovi::Color>& group,
                           const ContentFrame& frame);

// A selection's look this frame: one colour that never recolours glyphs, else the key
// window's set or the other one's; `glyphs` is the colour selected glyphs take, if any.
struct SelectionPaint {
  zevo_zovi::Color highlight;
  std::optional<zevo_zovi::Color> glyphs;
  bool operator==(const SelectionPaint&) const = default;
};
SelectionPaint selection_paint(zevo_zovi::Color single, const std::optional<el::SelectionSets>& sets, bool active);

// Composition underlines of one clause box: inset and thickness in device pixels.
struct Underline {
  Rect4 rect{};  // x, y, width, height
};
Underline clause_underline(float text_x, float text_y, float zoom, float scale, float x0, float x1, float y1,
                           bool selected);
// The dots of a misspelled box of width `w` from `x`: count, first dot's x, diameter, pitch.
struct Dots {
  std::size_t count = 0;
  float first = 0;
  float diameter = 0;
  float pitch = 0;
};
Dots spelling_dots(float x, float w, float scale, float zoom);

// Brings `wake` (wall time, motion time) forward to an animated image's next frame, due at
// motion time `next`, unless an earlier wake is already set.
void image_frame_wake(std::optional<std::pair<double, double>>& wake, double next, double motion_clock,
                      double clock, double time_scale);

// How much a text flight still hides the text it leaves (its out alpha) at `now`.
float flight_out_alpha(double now, double start, float progress, bool reduced, bool same_height);
// Whether a caret waits for a flight that still carries its text to its place.
bool caret_hidden_by_flight(double now, double start, float progress, bool reduced, bool far);

// A caret is on for its first half period after it moved, then off, then on again.
inline constexpr double CARET_BLINK = 0.5;
struct Blink {
  bool on = true;
  double next = 0;  // when it next changes
};
Blink caret_blink(double since, double now);

// An icon element's sizes and place (device pixels): layout side L, base size B, crispness,
// drawn side S, raster size, and whether it is snapped to whole pixels at `at`.
struct IconPlan {
  float layout_side = 0;
  float base = 0;
  float crisp = 0;
  float side = 0;
  std::uint32_t raster = 1;
  bool snapped = false;
  std::array<float, 2> at{};  // top-left
  // Unsnapped: the raster size, side and centred top-left, for colour icons.
  std::uint32_t free_raster = 1;
  float free_side = 0;
  std::array<float, 2> free_at{};
  bool operator==(const IconPlan&) const = default;
};
IconPlan plan_icon(const ContentFrame& frame, float scale, float raster_zoom, float rotation);
// One icon quad as an instance: texel for texel when it lands on whole pixels at its slot's
// size, else drawn with its border texel. `slot` is the slot side in texels, `row` the
// packed atlas row (page × 2048 + row).
render::instance::Instance icon_instance(float u, float row, std::uint32_t slot, float side, std::array<float, 2> at,
                                         float rotation, const std::array<float, 4>& color, const Rect4& clip,
                                         const Rect4& fade);
// How one icon is drawn: where and how large (device pixels), turned and mirrored, in which
// colour, and the clocks an animated one reads.
struct IconDraw {
  std::uint64_t node = 0;
  std::uint32_t raster = 1;  // pixels
  std::array<float, 2> at{};  // top-left
  float side = 0;             // drawn side
  float reference = 0;        // the caller's side the frame was sized for
  float rotation = 0;
  bool mirrored = false;
  bool animating = false;  // the runtime paints animation frames
  bool reduced = false;    // reduced motion: the still frame
  double now = 0;          // motion time
  float time_scale = 1;
  float opacity = 1;
  float alpha = 1;                // the colour's own alpha
  std::array<float, 4> color{};   // premultiplied
  Rect4 clip = render::instance::UNBOUNDED;
  Rect4 fade{};
};

struct ContentState;
// An icon inside a text or beside it; false when it drew nothing.
bool paint_inline_icon(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text, ContentState& state,
                       const rivi_rodu::icon::Icon& icon, const IconDraw& draw);
// An animated icon at its frame for the motion time; false when it drew nothing (the caller
// then draws the static frame).
bool paint_animated_icon(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text,
                         ContentState& state, const rivi_rodu::icon::Icon& icon, const IconDraw& draw);

// An animated icon drawn at a running frame this frame, for the loop check to refresh.
struct AnimatedIconSlot {
  std::uint64_t icon = 0;      // the source's handle
  std::uint64_t instance = 0;  // its index in the frame's list
  std::uint64_t node = 0;
  std::uint32_t raster = 0;
  float reference = 0;
  std::array<float, 2> at{};
  Rect4 rect{};  // the instance's origin and size
  float side = 0;
  float rotation = 0;
  std::uint8_t mirrored = 0;
  bool operator==(const AnimatedIconSlot&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
    return static_cast<std::size_t>(k.first * 0x9e3779b97f4a7c15ull ^ k.second);
  }
};

// The frame's input-method rectangle, in points.
struct ImeRect {
  bool present = false;
  Rect4 rect{};  // x, y, width, height
  bool operator==(const ImeRect&) const = default;
};

// What content painting keeps across frames.
struct ContentState {
  // The band glyph cache: the last plainly drawn band of a text by (node id, layout id).
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, grid::DrawnRow, CacheKeyHash> bands;
  // The visible layout band of each lazily shaped text, by node id, for the text fill step.
  std::unordered_map<std::uint64_t, std::pair<float, float>> lazy_bands;
  // Texts to be shaped whole by the text fill step, by node id.
  std::vector<std::uint64_t> fill_whole;
  // A single-line field's horizontal scroll, by element path, in points.
  std::unordered_map<std::string, float> input_scroll;
  // Misspelled byte ranges by element path, as the spell checker last answered them; a
  // field with an entry checks its spelling.
  std::unordered_map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> misspelled;
  ImeRect ime;
  // Where the focused field's caret last moved (its path, selection and text length) and when.
  struct CaretMove {
    std::string path;
    std::size_t anchor = 0, caret = 0, length = 0;
    double since = 0;
    bool operator==(const CaretMove&) const = default;
  };
  std::optional<CaretMove> caret_move;
  // The runtime's text selection ranges and marks of the frame.
  std::vector<NodeRange> selections;
  std::vector<NodeRange> marks;
  // Scratch lists reused by every text: emitted glyphs, the warm-up emission, decorations.
  std::vector<rivi_rodu::atlas::GlyphQuad> glyph_scratch;
  std::vector<rivi_rodu::atlas::GlyphQuad> warm_scratch;
  std::vector<rivi_rodu::layout::decorations::PaintedDeco> decos;
  std::vector<rivi_rodu::layout::pill_chips::ChipIcon> chip_scratch;
  std::vector<rivi_rodu::layout::pill_chips::BareIcon> bare_scratch;
  // Chips with content of their own: lead handle, look, picture, top-left and size.
  struct PillPart {
    std::uint64_t lead = 0;
    rivi_rodu::layout::span::LeadStyle style;
    float x = 0, y = 0, width = 0, height = 0;
    std::optional<rivi_rodu::layout::span::ChipImage> image;
    bool operator==(const PillPart&) const = default;
  };
  std::vector<PillPart> pill_parts;
  // When each node first painted each animated icon (node id, icon handle), motion time.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, double, CacheKeyHash> icon_clocks;
  std::vector<AnimatedIconSlot> icon_slots;  // this frame's
  bool icon_live = false;    // an animated icon still moves
  bool icon_frames = false;  // and needs frames for it
  bool icon_owed = false;    // a running frame asks for the next one now
  std::optional<double> icon_deadline;  // the earliest motion time a held frame changes
  bool image_frames = false;  // an animated image plays: its next frame is a wake
  std::uint64_t glyphs = 0;  // drawn this frame
  bool pending_fill = false;  // lazily shaped texts still wait for shaping
  bool zooming = false;       // a quantised or outline zoom keeps frames coming
  bool operator==(const ContentState&) const = default;
};

}  // namespace veda::runtime::paint::content
