#include <veda/el/direction.hpp>

#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/memo/built.hpp>

#include <dudo_veru/text_edit.hpp>

#include <cmath>
#include <utility>

namespace veda::el::direction {
namespace {

using rivi_rodu::direction::Direction;

// The first strong character of each stretch between the chips' byte ranges.
std::optional<Direction> first_strong_between(std::string_view text,
                                              const std::vector<rivi_rodu::layout::span::PillChip>& chips) {
  std::size_t at = 0;
  for (const auto& chip : chips) {
    const std::size_t start = std::min<std::size_t>(chip.range.start, text.size());
    if (start > at)
      if (auto d = first_strong_char(text.substr(at, start - at), true)) return d;
    at = std::max<std::size_t>(at, std::min<std::size_t>(chip.range.end, text.size()));
  }
  if (at < text.size()) return first_strong_char(text.substr(at), true);
  return std::nullopt;
}

}  // namespace

std::optional<Direction> first_strong(const El& el) {
  const input::InputSpec* input = el.cold.present() && el.cold->input ? el.cold->input.get() : nullptr;
  if (input != nullptr && el.text && el.text->direction == 2) {
    const auto& chips = el.text->cold->pills;
    return first_strong_between(el.text->text, chips);
  }
  if (el.text)
    if (auto d = first_strong_char(el.text->text, false)) return d;
  if (input != nullptr && input->edit && !input->edit->secure) {
    const std::string_view typed = input->edit->text.view();
    if (auto d = first_strong_char(typed.empty() ? std::string_view(input->placeholder) : typed, false)) return d;
  }
  std::optional<Direction> found;
  el.all_children([&](const El& child) {
    if (!found) found = first_strong(child);
  });
  return found;
}

void mirror_visual(visual::Visual& v) {
  if (std::isnan(v.radius)) {
    const auto r = v.box().radii;
    v.set_radii({r[1], r[0], r[3], r[2]});
  }
  if (!v.cold.present()) return;
  const visual::VisualCold& now = *v.cold;
  const bool angled = now.stop_gradient && now.stop_gradient->kind == 1;
  if (!now.border_sides && !now.clip_fade && !now.clip_corners && !angled) return;
  auto& c = v.cold.deref_mut();
  if (angled) c.stop_gradient->angle = -c.stop_gradient->angle;
  if (c.border_sides) std::swap((*c.border_sides)[1], (*c.border_sides)[3]);
  if (c.clip_fade) std::swap((*c.clip_fade)[0], (*c.clip_fade)[2]);
  if (c.clip_corners) {
    std::swap((*c.clip_corners)[0], (*c.clip_corners)[1]);
    std::swap((*c.clip_corners)[2], (*c.clip_corners)[3]);
  }
}

}  // namespace veda::el::direction
