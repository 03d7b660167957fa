#pragma once
// Shaping the estimated paragraphs of long texts outside the paint walk, once they come near
// the band painting last showed of them.
#include <cstdint>
#include <utility>

namespace rivi_rodu::paragraphs {
struct ParagraphLayout;
}

namespace veda::runtime::text_fill {

using Band = std::pair<float, float>;  // lo, hi in layout pixels

// How far around its band a text is shaped: the band's height plus one, or unbounded for a
// text shaped whole outside a full fill.
float margin(Band band, bool whole, bool full);
// Whether an estimated paragraph of the flow overlaps [lo - margin, hi + margin].
bool unshaped_near(const rivi_rodu::paragraphs::ParagraphLayout& flow, Band band, float margin);
// Whether the flow still holds estimated paragraphs.
bool has_unshaped(const rivi_rodu::paragraphs::ParagraphLayout& flow);

}  // namespace veda::runtime::text_fill
