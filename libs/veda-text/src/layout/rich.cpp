#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/rich.hpp>
#include <rivi_rodu/text_system.hpp>

namespace rivi_rodu {

namespace {

// 0 leaves it to the layout, 1 left to right, 2 right to left.
std::uint8_t rich_direction(const paragraphs::LayoutInput& input) {
  if (input.direction == 0) return 0;
  const std::uint8_t given = input.rtl ? 2 : 1;
  if (input.direction == 1) return given;
  const auto d = direction::first_strong_char(input.text, false);
  return !d ? given : d->is_rtl() ? 2 : 1;
}

}  // namespace

SharedLayout TextSystem::layout_for_spec(const paragraphs::LayoutInput& input, std::uint32_t wrap, std::uint8_t align,
                                         float scale, float width) {
  layout::shape::Request r;
  r.shape_key = input.shape_key;
  r.text = input.text;
  r.spans = input.spans;
  r.blocks = input.blocks;
  r.pills = input.pills;
  r.style = input.style;
  r.wrap = wrap;
  r.align = align;
  r.no_wrap = input.no_wrap;
  r.pretty = input.balanced;
  r.cache_mode = input.uncached ? 2 : 0;
  r.direction = rich_direction(input);
  r.scale = scale;
  r.width = width;
  return layout_keyed(r);
}

SharedLayout TextSystem::layout_cut(const paragraphs::LayoutInput& input, std::string_view text,
                                    std::span<const layout::span::Span> spans, std::uint32_t wrap, std::uint8_t align,
                                    float scale, float width, bool cacheable) {
  layout::shape::Request r;
  r.text = text;
  r.spans = spans;
  r.blocks = input.blocks;
  r.style = input.style;
  r.wrap = wrap;
  r.align = align;
  r.no_wrap = input.no_wrap;
  r.cache_mode = cacheable ? 0 : 2;
  r.direction = rich_direction(input);  // of the whole text, not the piece
  r.scale = scale;
  r.width = width;
  return layout_keyed(r);
}

SharedLayout TextSystem::layout_rich(std::string_view text, std::span<const layout::span::Span> spans,
                                     const layout::span::LayoutStyle& style, std::uint32_t wrap, float scale,
                                     float width) {
  return layout_rich_with(text, spans, style, wrap, {}, scale, width);
}

SharedLayout TextSystem::layout_rich_with(std::string_view text, std::span<const layout::span::Span> spans,
                                          const layout::span::LayoutStyle& style, std::uint32_t wrap,
                                          layout::rich::RichLayoutOptions options, float scale, float width) {
  layout::shape::Request r;
  r.text = text;
  r.spans = spans;
  r.style = style;
  r.wrap = wrap;
  r.align = options.align();
  r.no_wrap = options.no_wrap();
  r.direction = options.direction();
  r.scale = scale;
  r.width = width;
  return layout_keyed(r);
}

}  // namespace rivi_rodu
