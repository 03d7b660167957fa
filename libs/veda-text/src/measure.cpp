#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <optional>

namespace rivi_rodu::measure {

float advance(std::string_view text, const layout::span::LayoutStyle& style) {
  thread_local std::optional<TextSystem> measurer;
  thread_local std::uint32_t count = 0;
  if (!measurer) measurer = TextSystem::fixed_metrics(Families{"Inter", "Inter"});
  // Without commits of its own the measurer's caches are dropped now and then.
  if (++count % 512 == 0) {
    measurer->layouts.clear();
    measurer->shape_keys.clear();
  }
  layout::shape::Request req;
  req.text = text;
  req.style = style;
  req.scale = 1;
  return measurer->layout_keyed(req)->full_width();
}

}  // namespace rivi_rodu::measure
