#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <algorithm>
#include <utility>

namespace rivi_rodu::layout::span {

PillChip::PillChip() = default;
PillChip::~PillChip() = default;

PillChip::PillChip(const PillChip& other)
    : range(other.range),
      lead(other.lead),
      content(other.content ? zevo_zovi::Rc<ChipContent>::make(*other.content) : zevo_zovi::Rc<ChipContent>()),
      fill(other.fill),
      lead_style(other.lead_style),
      image(other.image) {}

PillChip& PillChip::operator=(const PillChip& other) {
  if (this == &other) return *this;
  PillChip copy(other);
  range = copy.range;
  lead = copy.lead;
  content = std::move(copy.content);
  fill = copy.fill;
  lead_style = copy.lead_style;
  image = std::move(copy.image);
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
  return range == o.range && lead == o.lead && same_content && fill == o.fill && lead_style == o.lead_style &&
         image == o.image;
}

}  // namespace rivi_rodu::layout::span

namespace rivi_rodu::layout::span {

namespace {

bool flatten_same_fields(const Span& a, const Span& b) {
  Span x = a;
  x.range = b.range;
  return x == b;
}

}  // namespace

std::vector<Span> flatten_spans(std::span<const Span> spans) {
  const auto empty = [](const Span& s) { return s.range.start >= s.range.end; };
  bool ordered = true;
  for (std::size_t i = 1; i < spans.size() && ordered; ++i) {
    ordered = !empty(spans[i - 1]) && spans[i].range.start >= spans[i - 1].range.end;
  }
  if (spans.size() < 2 || ordered) {
    std::vector<Span> out;
    out.reserve(spans.size());
    for (const Span& s : spans) {
      if (!empty(s)) out.push_back(s);
    }
    return out;
  }
  std::vector<std::uint32_t> bounds;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (empty(spans[i])) continue;
    bounds.push_back(spans[i].range.start);
    bounds.push_back(spans[i].range.end);
    order.push_back(i);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return spans[a].range.start < spans[b].range.start; });

  std::vector<Span> out;
  std::vector<std::size_t> active;  // sorted by index
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::uint32_t b = bounds[k], e = bounds[k + 1];
    std::erase_if(active, [&](std::size_t i) { return spans[i].range.end <= b; });
    while (next < order.size() && spans[order[next]].range.start <= b) {
      const std::size_t i = order[next++];
      active.insert(std::upper_bound(active.begin(), active.end(), i), i);
    }
    if (active.empty()) continue;
    Span c;
    for (const std::size_t i : active) {
      const Span& s = spans[i];
      if (s.weight) c.weight = s.weight;
      if (s.size) c.size = s.size;
      if (s.color) c.color = s.color;
      if (s.decoration) {
        c.decoration = s.decoration;
        c.decoration_width = s.decoration_width;
      }
      if (s.underline) c.underline = s.underline;
      c.mono = c.mono || s.mono;
      c.italic = c.italic || s.italic;
    }
    c.range = {b, e};
    if (!out.empty() && out.back().range.end == b && flatten_same_fields(out.back(), c)) {
      out.back().range.end = e;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace rivi_rodu::layout::span
