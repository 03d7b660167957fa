#pragma once
// The gap slider: a track, a fill and a thumb over one part of the gap settings. A drag
// changes only the pending gaps in `Ui` and writes once, on release; a keyboard step
// writes at once.
#include <velloran/spacing.hpp>

#include <cstdint>
#include <string_view>

namespace veda::el {
class El;
}
namespace veda::el::tx {
class Tx;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::panes::layout::slider {

using velloran::spacing::Spacing;

// Which part of the gaps one slider reads and writes; the lower bound is always 0.
struct Channel {
  std::int32_t (*get)(const Spacing&);
  Spacing (*set)(Spacing, std::int32_t);
  std::int32_t max;
};

extern const Channel ALL;    // the inner gap shown; every gap written
extern const Channel INNER;
extern const Channel EDGES;  // the top gap shown; the four edges written
extern const Channel TOP;
extern const Channel BOTTOM;
extern const Channel LEFT;
extern const Channel RIGHT;

inline constexpr float WIDTH = 168;
inline constexpr float THUMB = 16;

// Where the thumb sits, 0 to 1; a value past the channel's bound sits at the end.
float fraction(std::int32_t value, const Channel& channel);
// The value under a pointer `x` points from the left of a slider `width` wide.
std::int32_t value_at(float x, float width, const Channel& channel);

// One drag event: 0 down, 1 move, 2 up.
void on_drag(Ui& ui, const Channel& channel, std::uint8_t phase, float x, float width, bool cancelled,
             veda::el::tx::Tx& tx);
void on_step(Ui& ui, const Channel& channel, std::int32_t steps);
// Clears the pending drag; writes only when the gaps differ from the file's.
void commit(Ui& ui, const Spacing& spacing);

veda::el::El slider(const veda_kit::tokens::kit::Kit& kit, std::string_view key, std::string_view label,
                    std::int32_t value, const Channel& channel, float hairline);

}  // namespace velloran_agent::panes::layout::slider
