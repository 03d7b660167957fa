#include <veda/el/anchor.hpp>
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>

namespace veda::el {

El&& El::anchored(std::string_view key, std::uint8_t side, std::uint8_t align, float gap) && {
  // Position code 2 (absolute) in bits 3-4 of the box byte, and in the full style when boxed.
  style.box = static_cast<std::uint8_t>((style.box & ~0x18) | (2 << 3));
  if (style.cold) style.cold->position = flexgrid::Position::Absolute;
  cold.deref_mut().anchor =
      anchor::Anchor{.key = std::string(key), .gap = gap, .fit = false, .byte_a = 0, .byte_b = 0, .align = align, .side = side};
  return std::move(*this);
}

El&& El::anchored_fit(std::string_view key, std::uint8_t side, std::uint8_t align, float gap) && {
  std::move(*this).anchored(key, side, align, gap);
  if (cold->anchor) cold.deref_mut().anchor->fit = true;
  return std::move(*this);
}

}  // namespace veda::el
