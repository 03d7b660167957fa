#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <utility>

namespace rivi_rodu::layout::span {

PillChip::PillChip() = default;
PillChip::~PillChip() = default;

PillChip::PillChip(const PillChip& other)
    : range(other.range),
      lead(other.lead),
      content(other.content ? zevo_zovi::Rc<ChipContent>::make(*other.content) : zevo_zovi::Rc<ChipContent>()),
      fill(other.fill),
      lead_style(other.lead_style) {}

PillChip& PillChip::operator=(const PillChip& other) {
  if (this == &other) return *this;
  PillChip copy(other);
  range = copy.range;
  lead = copy.lead;
  content = std::move(copy.content);
  fill = copy.fill;
  lead_style = copy.lead_style;
  return *this;
}

void Span::hash_layout(hash::KeyHasher& h) const {
  h.write(range.start);
  h.write(range.end);
  h.write(mono);
  h.write(weight.has_value());
  if (weight) h.write_f32(*weight);
  h.write(size.has_value());
  if (size) h.write_f32(*size);
  h.write(italic);
  h.write(decoration.has_value());
  h.write(decoration.has_value());
  if (decoration) h.write_f32(decoration_width);
  h.write(underline.has_value());
}

bool PillChip::operator==(const PillChip& o) const {
  const bool same_content = (!content && !o.content) || (content && o.content && *content == *o.content);
  return range == o.range && lead == o.lead && same_content && fill == o.fill && lead_style == o.lead_style;
}

}  // namespace rivi_rodu::layout::span
