#include <veda/runtime/paint/slots.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::paint::slots {

using render::instance::Instance;

std::pair<bool, std::size_t> push_effect(std::vector<Instance>& instances, const el::visuals::Effect& effect,
                                         std::uint32_t tag, const SlotGeometry& g, float scale, float opacity) {
  Instance slot;
  slot.rect = g.rect;
  slot.radii = g.radii;
  slot.clip = g.clip;
  slot.fade = g.fade;
  slot.fill = {0, 0, 0, 1};
  slot.border = {static_cast<float>(tag & 0xffffu), static_cast<float>(tag >> 16), 0, 0};
  slot.params = {effect.reads_backdrop ? 1.0f : 0.0f, 12, effect.extent * scale, scale};
  slot.uv = effect.params;
  if (opacity >= 1) {
    instances.push_back(slot);
    return {false, instances.size() - 1};
  }
  Instance opener;
  opener.rect = g.rect;
  opener.fill = {0, 0, 0, std::max(opacity, 0.0f)};
  opener.params = {0, 8, 0, 0};
  opener.clip = g.clip;
  opener.fade = g.fade;
  instances.push_back(opener);
  slot.clip = render::instance::UNBOUNDED;
  instances.push_back(slot);
  const std::size_t at = instances.size() - 1;
  Instance end;
  end.params = {0, 9, 0, 0};
  instances.push_back(end);
  return {true, at};
}

float push_backdrop_blur(std::vector<Instance>& instances, const BlurShape& shape, const BlurClip& c,
                         const std::optional<RoundedClip>& rounded, float radius, float scale, float opacity) {
  auto clip = c.clip;
  bool keep_radii = false;
  if (rounded) {
    clip = {std::max(clip[0], rounded->rect[0]), std::max(clip[1], rounded->rect[1]),
            std::min(clip[2], rounded->rect[2]), std::min(clip[3], rounded->rect[3])};
    keep_radii = clip == rounded->rect;
  }
  Instance inst;
  inst.rect = shape.rect;
  for (int i = 0; i < 4; ++i) inst.radii[i] = shape.continuous ? -shape.radii[i] : shape.radii[i];
  inst.fill = {0, 0, 0, opacity};
  inst.params = {radius * scale, 13, 0, scale};
  inst.clip = clip;
  inst.fade = render::instance::pack_fade(c.fade, c.fade_origin, clip);
  inst.fade[3] = keep_radii ? render::instance::pack_clip_radii(clip, rounded->radii) : 0;
  instances.push_back(inst);
  float r = 0;
  for (float v : shape.radii) r = std::max(r, v);
  r = std::max(std::min(r, 0.5f * std::min(shape.rect[2], shape.rect[3])), 0.0f);
  return shape.continuous ? -r : r;
}

}  // namespace veda::runtime::paint::slots
