#pragma once
// The tooltip machine's step: one event in, the new state and its effects out; and the
// rectangle difference painting cuts help regions with.
#include <veda/runtime/input/help.hpp>
#include <zevo_zovi/machine.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veda::runtime::input::help {

struct Interrupt {};  // input arrived
struct Away {};       // the pointer is absent or outside the window
struct Nothing {};    // over no usable help region
struct Over {
  HelpTarget target;
};
struct Covered {
  HelpTarget target;
};
struct FocusTip {
  HelpTarget target;
};
using Event = std::variant<Interrupt, Away, Nothing, Over, Covered, FocusTip>;

struct Wake {
  double at = 0;
  bool operator==(const Wake&) const = default;
};
struct Hide {
  bool operator==(const Hide&) const = default;
};
using Effect = std::variant<Wake, Hide>;
using Effects = zevo_zovi::machine::Effects<Effect>;

// The wait a delay or grace setting stands for: a non-finite one never ends (none), a
// negative one is no wait, a huge one is held to a day so that deadlines stay finite.
std::optional<double> wait_of(double seconds);

// Leaves the current target, for `next` when given.
Effects leave(HelpState& state, const std::optional<HelpTarget>& next, double now, double delay, double grace);
// Hides by input: pending and shown become suppressed.
Effects suppress(HelpState& state);
// Applies the event, then the time rules; the effects in order.
Effects step(HelpState& state, const Event& event, double delay, double grace, double now);

// The parts of a that lie outside b (x0, y0, x1, y1).
std::vector<std::array<float, 4>> subtract(const std::array<float, 4>& a, const std::array<float, 4>& b);

// One tooltip drawing: the shown one, or one fading out (`started` is then when its fade began).
struct Tip {
  std::string text;
  std::array<float, 4> anchor{};  // x0, y0, x1, y1, window points
  float opacity = 1;
  float growth = 1;
  std::uint8_t placement = 255;  // 0 above, 1 below, 2 left, 3 right; 255 none, which is below
  double started = 0;
  bool operator==(const Tip&) const = default;
};

// The distances of a bubble from its anchor and the window's edges.
struct TipGaps {
  float below = 6;
  float above = 4;
  float sides = 4;
  float margin = 4;
};

// Where a bubble of `size` goes next to `anchor` inside a window of `window`, at a scale of
// device pixels per point: its rectangle (x, y, width, height) rounded to device pixels, and
// the point on its edge facing the anchor that it grows from.
struct TipPlace {
  std::array<float, 4> rect{};
  std::array<float, 2> origin{};
  bool operator==(const TipPlace&) const = default;
};
TipPlace place_tip(const std::array<float, 4>& anchor, std::array<float, 2> size, std::uint8_t placement,
                   std::array<float, 2> window, float scale, const TipGaps& gaps = {});

// How tooltips look: the committed tree's settings, else these defaults.
struct TipText {
  float size = 12;
  float weight = 400;
  float line_height = 16;
};
struct TipStyle {
  double delay = 0.5;
  bool own_delay = true;  // false: the runtime's default help delay stands for `delay`
  double grace = 0;
  double fade_in = 0;
  double fade_out = 0;
  float start_growth = 1;
  TipText text;
  float max_width = 300;
  float pad_x = 7;
  float pad_y = 4;
  TipGaps gaps;
  float radius = 5;
  float row_gap = 4;
  float border = 1;
  TipText cap_text{11, 500, 11};
  float cap_height = 16;
  float cap_pad = 4;
  float cap_radius = 3;
  float cap_gap = 2;
  float cap_after_label = 6;
  bool focus_help = true;  // while rings show, the focused element's help may show without the pointer
};

// One label of help-labels mode: a window rectangle (x0, y0, x1, y1, points) of a help target
// left visible by what was painted over it, and the help's readable words.
struct HelpLabel {
  std::array<float, 4> rect{};
  std::string words;
  bool operator==(const HelpLabel&) const = default;
};

// The tooltip drawn this frame as assistive tools read it: its readable words and the
// bubble's rectangle (x, y, width, height, points).
struct ShownTip {
  std::string words;
  std::array<float, 4> rect{};
  bool operator==(const ShownTip&) const = default;
};

// Help text rows split at U+001E, each a label and its key caps split at U+001F.
struct TipRowText {
  std::string label;
  std::vector<std::string> caps;
  bool operator==(const TipRowText&) const = default;
};
std::vector<TipRowText> tip_rows(std::string_view text);

}  // namespace veda::runtime::input::help
