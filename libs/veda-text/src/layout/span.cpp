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

bool PillChip::operator==(const PillChip& o) const {
  const bool same_content = (!content && !o.content) || (content && o.content && *content == *o.content);
  return range == o.range && lead == o.lead && same_content && fill == o.fill && lead_style == o.lead_style;
}

}  // namespace rivi_rodu::layout::span
