#pragma once
// The CPU rasterizer of glyph coverage masks with the platform's smoothing look: outlines
// dilated by a fraction of a pixel, x-height and cap height snapped at small sizes, curves
// flattened, then filled with the non-zero rule.
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/raster/hint.hpp>
#include <rivi_rodu/raster/mask.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::defaults {
class UserDefaults;
struct Value;
}  // namespace platform::defaults

namespace typeset {
class Face;
}

namespace rivi_rodu::raster::macos {

// Whether a value of "AppleFontSmoothing" lets smoothing on: only a zero number, or a string
// reading as zero, turns it off.
bool smoothing_allowed(const platform::defaults::Value& value);
// The user's answer, read through `defaults` on the first call and kept for the process.
bool smoothing_allowed_by_user(platform::defaults::UserDefaults& defaults);

}  // namespace rivi_rodu::raster::macos

namespace rivi_rodu::raster::macos::smoothing {

// One path command, y up.
struct Cmd {
  enum Kind : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Close = 4 };
  std::uint8_t kind = Move;
  std::array<double, 6> p{};  // up to three points; the last one is the end point
  bool operator==(const Cmd&) const = default;
};
using Cmds = std::vector<Cmd>;

// The exact signed area of the outline, counter-clockwise positive.
double signed_area(const Cmds& cmds);

namespace normalize {
// Every contour reversed and closed; contours without segments vanish.
Cmds flush(const Cmds& cmds);
}  // namespace normalize

namespace flatten {
// Curves as lines, subdividing at most 23 levels deep.
Cmds flatten(const Cmds& cmds);
}  // namespace flatten

// The split parameters of a cubic's control values along one axis where its derivative
// vanishes, ascending, inside (0, 1).
std::vector<double> roots(double p0, double p1, double p2, double p3);
// The cubic from `from` as parts monotone in x, each split again into y-monotone parts; each
// part is (c1, c2, end).
std::vector<std::array<double, 6>> monotonic_parts(std::array<double, 2> from, const std::array<double, 6>& c);

// Grows an outline by ox left and right and by up to 2 oy upward; the bottom stays.
class Dilator {
 public:
  Dilator(float ox, float oy) : ox_(ox), oy_(oy) {}
  void feed(const Cmd& cmd);
  // Closes an open contour and hands out the commands.
  Cmds finish();

 private:
  void close();
  void cubic(const std::array<double, 6>& c);
  void emit(bool is_cubic, const std::array<double, 6>& c);

  Cmds out_;
  double x_ = 0, y_ = 0, sx_ = 0, sy_ = 0;
  bool open_ = false;
  bool emitted_ = false;
  float ox_, oy_;
};

// One glyph to rasterize.
struct Request {
  const typeset::Face* face = nullptr;
  std::uint64_t font_id = 0;
  std::uint32_t index = 0;
  std::uint64_t coords_hash = 0;
  std::span<const std::int16_t> coords;
  std::uint16_t glyph = 0;
  float ppem = 0;
  float fx = 0, fy = 0;  // moves right and down, in [0, 1)
  double d = 0;          // dilation in pixels
  std::uint8_t skew = 0;  // oblique degrees
};

// Where a finished mask goes: the atlas, or a stand-in.
class MaskSink {
 public:
  virtual ~MaskSink() = default;
  virtual std::optional<atlas::AtlasGlyph> put(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> mask, std::int32_t left,
                                               std::int32_t top) = 0;
};

struct Rasterized {
  enum class Kind : std::uint8_t { Placed, Blank, NoRoom };
  Kind kind = Kind::Blank;
  atlas::AtlasGlyph slot;
};

struct MetricsKey {
  std::uint64_t font = 0;
  std::uint32_t index = 0;
  std::uint64_t coords_hash = 0;
  bool operator==(const MetricsKey&) const = default;
};
struct MetricsKeyHash {
  std::size_t operator()(const MetricsKey& k) const;
};

class Smoothing {
 public:
  std::vector<std::uint8_t> levels;
  std::unordered_map<MetricsKey, std::optional<hint::HintMetrics>, MetricsKeyHash> hint_metrics;
  std::uint8_t dilate = 0;
  std::uint8_t flatten_curves = 1;
  std::uint8_t hinting = 1;

  // The level of ink i (0 the text colour, i ≥ 1 span i − 1).
  std::uint8_t level(std::size_t ink) const;
  void set_inks(float r, float g, float b, std::span<const layout::span::Span> spans);

  // The vertical hint of a face at a size, for glyphs drawn from outline records.
  std::optional<hint::Hint> hint(const typeset::Face& face, std::uint64_t font_id, std::uint32_t index,
                                 std::uint64_t coords_hash, std::span<const std::int16_t> coords, double ppem,
                                 double dilation);
  // The outline of a request after every stage, ready for the mask renderer; none when blank.
  std::optional<Cmds> outline(const Request& request);
  // The mask of a request; none when blank.
  std::optional<mask::Mask> mask(const Request& request);
  Rasterized rasterize(MaskSink& atlas, const Request& request);

 private:
  const std::optional<hint::HintMetrics>& metrics(const typeset::Face& face, const MetricsKey& key,
                                                  std::span<const std::int16_t> coords);
};

// The level (0 black to 4 white) of a text colour.
std::uint8_t ink_level(float r, float g, float b);

}  // namespace rivi_rodu::raster::macos::smoothing
