#pragma once
// Animated icons: a small SMIL subset compiled into a flat list of drawing operations and
// timed tracks, frames drawn into one-byte coverage, and the per-window runtime that keeps
// each frame in a pair of atlas slots rewritten only when the picture changes.
#include <array>
#include <cstdint>
#include <optional>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/icon/convex.hpp>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace rivi_rodu::icon::anim::parse {

// One attribute of a start tag, referring into the source.
struct Attr {
  std::string_view name;
  std::string_view value;
};
using Attrs = std::span<const Attr>;

// The first attribute of that exact name.
std::optional<std::string_view> find_attr(Attrs attrs, std::string_view name);

enum class PaintSwitch : std::uint8_t { Off = 0, On = 1, Inherit = 2 };
enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

// One element's own paint attributes, before inheritance. Colours are never read: a frame
// is a mask the caller tints.
struct PaintProps {
  std::optional<float> stroke_width;
  std::optional<float> miter_limit;
  std::optional<float> fill_opacity;
  std::optional<float> stroke_opacity;
  PaintSwitch fill = PaintSwitch::Inherit;
  PaintSwitch stroke = PaintSwitch::Inherit;
  std::optional<FillRule> fill_rule;
  std::optional<LineCap> line_cap;
  std::optional<LineJoin> line_join;

  static PaintProps from_attrs(Attrs attrs);
  bool operator==(const PaintProps&) const = default;
};

struct GeomRect {
  std::optional<float> rx, ry;
  float x = 0, y = 0, width = 0, height = 0;
};
struct GeomCircle {
  float cx = 0, cy = 0, r = 0;
};
struct GeomEllipse {
  float cx = 0, cy = 0, rx = 0, ry = 0;
};
struct GeomLine {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct GeomPath {
  convex::Elements els;
};

struct Geom {
  using Rect = GeomRect;
  using Circle = GeomCircle;
  using Ellipse = GeomEllipse;
  using Line = GeomLine;
  using Path = GeomPath;
  std::variant<Rect, Circle, Ellipse, Line, Path> shape;
};

struct Op {
  enum class Kind : std::uint8_t { Shape, Group, EndGroup };
  Kind kind = Kind::EndGroup;
  PaintProps paint;
  Geom geom;  // shapes only
  IconTransform transform;
  float opacity = 1;
  std::uint16_t node = 0;
  bool hidden = false;  // display is "none"
};

// One animation value; how many components matter depends on the attribute.
struct KeyVal {
  float x = 0, y = 0, z = 0;
  std::uint8_t count = 1;
  bool operator==(const KeyVal&) const = default;
};

// The order also indexes the per-node scalar slots, from R on.
enum class AnimAttr : std::uint8_t {
  Translate,
  Scale,
  Rotate,
  SkewX,
  SkewY,
  R,
  Cx,
  Cy,
  Rx,
  Ry,
  X,
  Y,
  Width,
  Height,
  X1,
  Y1,
  X2,
  Y2,
  Opacity,
  FillOpacity,
  StrokeOpacity,
  StrokeWidth,
};

inline constexpr bool is_transform(AnimAttr a) { return a <= AnimAttr::SkewY; }

enum class CalcMode : std::uint8_t { Linear, Discrete, Spline, Paced };

// Ordered: combining frames takes the smallest.
enum class SampleState : std::uint8_t { Changing = 0, Holding = 1, Settled = 2 };

struct Sample {
  std::optional<KeyVal> value;
  SampleState state = SampleState::Settled;
  double wake = 0;  // on the caller's clock; Holding only
};

struct FrameState {
  SampleState state = SampleState::Settled;
  double wake = 0;
  bool operator==(const FrameState&) const = default;
};

struct Track {
  std::vector<KeyVal> values;
  std::vector<float> key_times;
  std::vector<std::array<float, 4>> key_splines;
  std::optional<float> dur;
  std::optional<float> repeat;  // none is indefinite
  float begin = 0;
  std::uint16_t node = 0;
  bool freeze = false;
  bool additive = false;
  bool is_set = false;
  CalcMode calc_mode = CalcMode::Linear;
  AnimAttr attr = AnimAttr::Translate;

  // The value at animation time t; wakes are given on the caller's clock at `now`.
  Sample sample(double t, double now) const;
};

// One open element while compiling.
struct StackEntry {
  std::optional<PaintProps> paint;
  std::optional<Geom> geom;
  std::string_view name;
  std::optional<std::uint16_t> target;
  float opacity = 1;
  bool ends_group = false;
  bool skip_children = false;
  bool has_transform = false;
};

}  // namespace rivi_rodu::icon::anim::parse

namespace rivi_rodu::icon::anim {

using parse::AnimAttr;
using parse::KeyVal;

struct TransformStep {
  IconTransform m;
  bool additive = false;
};

enum class OverrideMode : std::uint8_t { Replace = 0, Add = 1, Unset = 2 };

struct Override {
  float value = 0;
  OverrideMode mode = OverrideMode::Unset;
};

inline constexpr std::size_t SCALAR_SLOTS = 17;

// What the tracks wrote for one node in one frame.
struct NodeOverrides {
  std::vector<TransformStep> transforms;
  std::array<Override, SCALAR_SLOTS> scalars{};
  bool touched = false;

  Override& at(AnimAttr a) { return scalars[static_cast<std::size_t>(a) - 5]; }
  const Override& at(AnimAttr a) const { return scalars[static_cast<std::size_t>(a) - 5]; }
  // The element's own transform with the animated steps applied; none once out of bounds.
  std::optional<IconTransform> resolve_transform(IconTransform base) const;
  void reset();
};

// Paint after inheritance.
struct ResolvedPaint {
  float stroke_width = 1;
  float miter_limit = 4;
  float fill_opacity = 1;
  float stroke_opacity = 1;
  parse::PaintSwitch fill = parse::PaintSwitch::Inherit;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
  parse::PaintSwitch stroke = parse::PaintSwitch::Off;
  parse::FillRule fill_rule = parse::FillRule::NonZero;

  static ResolvedPaint inherit(const ResolvedPaint& parent, const parse::PaintProps& own, const NodeOverrides& o);
};

struct RenderScope {
  IconTransform transform;
  ResolvedPaint paint;
  bool visible = true;
  bool layered = false;
};

struct Layer {
  std::vector<std::uint8_t> coverage;
  float opacity = 1;
};

inline constexpr std::size_t MAX_LAYERS = 8;

bool local_ctm_is_safe(const IconTransform& m);
IconTransform key_val_to_transform(AnimAttr attr, const KeyVal& v);
KeyVal lerp_key_val(const KeyVal& a, const KeyVal& b, float p);
float cubic_bezier(float x1, float y1, float x2, float y2, float t);
// Paints one compiled shape with its animated geometry and paint.
void draw_compiled_shape(const parse::Geom& geom, const NodeOverrides& o, const IconTransform& ts, std::uint32_t n,
                         const ResolvedPaint& paint, std::span<std::uint8_t> scratch, std::span<std::uint8_t> target,
                         float dx, float dy, float opacity);

}  // namespace rivi_rodu::icon::anim

namespace rivi_rodu::icon::anim::parse {

struct CompiledAnim {
  std::vector<Op> ops;
  std::vector<Track> tracks;
  std::uint16_t node_count = 0;
  float size = 0;
  bool endless = false;

  // One side × side frame into `frame`; the lists are the caller's, reused between frames.
  FrameState render_into(std::uint32_t side, std::span<std::uint8_t> frame, std::span<std::uint8_t> scratch,
                         std::vector<Layer>& layers, std::vector<NodeOverrides>& overrides,
                         std::vector<RenderScope>& scopes, float draw_size, float dx, float dy, double t,
                         double now) const;
};

struct NoAnimation {};
struct Failed {};
using CompileOutcome = std::variant<CompiledAnim, NoAnimation, Failed>;

CompileOutcome compile_inner(std::string_view svg, float size);

std::optional<Track> parse_track(std::string_view element, Attrs attrs, std::uint16_t node,
                                 std::span<const StackEntry> stack);
std::optional<float> parse_clock(std::string_view text);
std::optional<float> parse_finite(std::string_view text);
std::optional<KeyVal> parse_key_val(std::string_view text, AnimAttr attr, bool relative);
KeyVal clamp_key_val(KeyVal v, AnimAttr attr, bool relative);
std::optional<KeyVal> default_base_key_val(std::span<const StackEntry> stack, AnimAttr attr);
std::optional<std::vector<float>> parse_key_times(std::string_view text, std::size_t n, CalcMode mode);
std::vector<float> uniform_key_times(std::size_t n, CalcMode mode);
std::vector<float> paced_key_times(std::span<const KeyVal> values);
std::optional<std::vector<std::array<float, 4>>> parse_key_splines(std::string_view text, std::size_t m);
std::optional<float> parse_opacity_opt(std::string_view text);
std::optional<IconTransform> parse_transform_bounded(std::string_view text);
// A coordinate attribute by the number rule: trailing "px" dropped, unreadable is 0.
float parse_geom(Attrs attrs, std::string_view name);
// Numbers split at white space, commas and signs; none when a piece does not read.
std::optional<std::vector<float>> number_list(std::string_view text, std::size_t max);

}  // namespace rivi_rodu::icon::anim::parse

namespace rivi_rodu::icon::anim {

struct SlotKey {
  std::uint64_t icon = 0;
  std::uint32_t size_word = 0;  // facing in bit 31, the 1/64 fraction in 24..29, the size below
  std::uint64_t start = 0;      // 0 for endless plans, which share frames
  bool operator==(const SlotKey&) const = default;
};

struct SlotKeyHash {
  std::size_t operator()(const SlotKey& k) const;
};

// An atlas slot with the identity of the page it was put on.
struct PageSlot {
  atlas::AtlasGlyph glyph;
  std::uint64_t page_generation = 0;
};

struct SlotEntry {
  parse::SampleState state = parse::SampleState::Settled;
  double wake = 0;
  std::vector<std::uint8_t> frame;
  std::array<std::optional<PageSlot>, 2> slots;
  std::uint64_t generation = 0;  // the atlas upload generation when a slot was last written
  double drawn_now = 0;
  double drawn_local = 0;
  bool used = false;
  std::uint8_t front = 0;
};

struct FrameAnswer {
  parse::FrameState state;
  atlas::GlyphQuad quad;
  bool pending_upload = false;  // the texels have not been uploaded yet
};

struct NotCompiled {};
struct NothingToAnimate {};
using RestCoverage = std::variant<std::vector<std::uint8_t>, NotCompiled, NothingToAnimate>;

inline constexpr std::size_t MAX_PLANS = 256;
inline constexpr std::uint64_t FRAME_BUDGET = 2097152;

class AnimatedIcons {
 public:
  bool insert_plan(std::uint64_t icon, parse::CompiledAnim plan);
  bool is_live_at(std::uint64_t icon, double now, double start) const;
  bool slots_ready(const atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size, bool facing,
                   std::uint64_t start_id, float exact) const;
  std::optional<FrameAnswer> frame_quad(atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size,
                                        std::array<float, 2> position, bool facing, std::uint64_t start_id,
                                        float exact, double now, double start);
  // As frame_quad, writing only into slots that exist and marking no page used.
  std::optional<FrameAnswer> frame_quad_in_place(atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size,
                                                 std::array<float, 2> position, bool facing, std::uint64_t start_id,
                                                 float exact, double now, double start);
  // Draws the frame into scratch.
  std::optional<parse::FrameState> eval_into_scratch(std::uint64_t icon, std::uint32_t size, bool facing, float exact,
                                                     double now, double local);
  // The frame at time 0, compiled afresh and cached nowhere.
  static RestCoverage render_rest_coverage(const Icon& icon, std::uint32_t size, float exact, float dx, float dy);
  // Frame start: over budget, entries the last frame did not use go; use flags clear.
  void begin_frame();

  bool has_plans() const { return has_plans_; }
  std::size_t plan_count() const { return plans_.size(); }
  std::uint64_t stored_bytes() const { return stored_bytes_; }
  const std::unordered_map<SlotKey, SlotEntry, SlotKeyHash>& slots() const { return slots_; }
  std::span<const std::uint8_t> scratch() const { return scratch_; }

 private:
  template <bool InPlace>
  std::optional<FrameAnswer> frame(atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size,
                                   std::array<float, 2> position, bool facing, std::uint64_t start_id, float exact,
                                   double now, double start);
  parse::FrameState draw(const parse::CompiledAnim& plan, std::uint32_t size, std::vector<std::uint8_t>& into,
                         bool facing, float exact, double now, double local);

  std::unordered_map<std::uint64_t, parse::CompiledAnim> plans_;
  std::unordered_map<SlotKey, SlotEntry, SlotKeyHash> slots_;
  std::uint64_t stored_bytes_ = 0;
  bool has_plans_ = false;
  std::vector<std::uint8_t> scratch_, probe_, aux_;
  std::vector<Layer> layers_;
  std::vector<NodeOverrides> overrides_;
  std::vector<RenderScope> scopes_;
};

// Marks the current pages of the entry's slots used this frame.
void touch_entry_slots(atlas::Atlas& atlas, const SlotEntry& entry);

}  // namespace rivi_rodu::icon::anim
