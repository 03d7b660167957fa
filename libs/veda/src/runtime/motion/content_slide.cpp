#include <veda/runtime/motion/content_slide.hpp>

#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/store.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace veda::runtime::motion::content_slide {

namespace {

constexpr float SUBSTEP = 1.0f / 240.0f;
constexpr float GROWTH_EPS = 1.0f / 64.0f;
constexpr float REST_OFFSET = 1.0f / 128.0f;

void spring_home(ContentSlide& s, const dovu_diradi::spring::Spring& spring, std::uint32_t substeps, float remainder) {
  float x = s.offset;
  float v = s.velocity;
  for (std::uint32_t i = 0; i < substeps; ++i) std::tie(x, v) = spring.sample(x, v, 0, SUBSTEP);
  if (remainder > 0) std::tie(x, v) = spring.sample(x, v, 0, remainder);
  s.offset = x;
  s.velocity = v;
  s.mode = ContentSlide::FREE;
}

}  // namespace

bool spring_ok(float duration, float bounce) { return duration > 0 && duration < 10000 && bounce > -1 && bounce < 1; }

bool ContentSlides::step(std::uint64_t row, const zevo_zovi::growth::GrowTrack& track, std::uint32_t substeps,
                         float spring_duration, float spring_bounce, float remainder) {
  const float total = static_cast<float>(substeps) * SUBSTEP + std::max(remainder, 0.0f);
  // A spring outside the valid range sends content home at once rather than stopping.
  const bool springs = spring_ok(spring_duration, spring_bounce);
  const dovu_diradi::spring::Spring spring{springs ? spring_duration : 1, springs ? spring_bounce : 0};
  for (ContentSlide& s : items) {
    if (s.row != row) continue;
    if (s.mode == ContentSlide::TRACKING) {
      const float u = track.target - s.base;
      if (s.offset * u < 0 && std::abs(u) > GROWTH_EPS) {
        // Scale the offset by the share of the remaining growth still to come.
        const float candidate = s.offset * std::clamp((track.target - track.position) / u, 0.0f, 1.0f);
        if (total > 0) s.velocity = (candidate - s.offset) / total;
        s.offset = candidate;
        s.base = track.position;
        continue;
      }
    }
    if (springs) {
      spring_home(s, spring, substeps, remainder);
    } else {
      s = {ContentSlide::FREE, 0, 0, s.base, s.key, s.row};
    }
  }
  std::erase_if(items, [](const ContentSlide& s) {
    return std::abs(s.offset) <= REST_OFFSET && !(s.mode == ContentSlide::FREE && std::abs(s.velocity) > 0.5f);
  });
  return std::any_of(items.begin(), items.end(), [row](const ContentSlide& s) { return s.row == row; });
}

}  // namespace veda::runtime::motion::content_slide

namespace veda::runtime::motion::tracks {

float MotionState::slide_with_row(const std::vector<types::Node>& nodes, std::size_t count, std::size_t index,
                                  std::uint64_t key, float offset) {
  count = std::min(count, nodes.size());
  if (index >= count) return offset;
  // The row is the stack's child on the path up from the node.
  std::size_t row = index;
  std::optional<std::size_t> stack;
  for (std::optional<std::size_t> up = nodes[index].parent; up && *up < count; up = nodes[*up].parent) {
    const types::Node& n = nodes[*up];
    if (n.cold.present() && n.cold->rare.growth_stack && !n.cold->rare.growth_stack->empty()) {
      stack = *up;
      break;
    }
    row = *up;
  }
  if (!stack) return offset;
  const auto found = stacks.find(nodes[*stack].id);
  const auto grow = grow_tracks.find(nodes[row].id);
  if (found == stacks.end() || grow == grow_tracks.end()) return offset;

  auto& slides = found->second.slides.items;
  float taken = 0;
  if (const auto it = std::find_if(slides.begin(), slides.end(), [key](const auto& s) { return s.key == key; });
      it != slides.end()) {
    taken = it->offset;
    slides.erase(it);
  }
  const float r = offset + taken;
  const float d = grow->second.target - grow->second.position;
  if (r * d < 0 && std::abs(d) > 1.0f / 64.0f) {
    slides.push_back({content_slide::ContentSlide::TRACKING, r, 0, grow->second.position, key, nodes[row].id});
    return 0;
  }
  return r;
}

}  // namespace veda::runtime::motion::tracks

namespace veda::runtime::motion::props {

namespace {

// The node's group fade is still on its way.
bool springing(dovu_diradi::scene::Scene& scene, std::uint64_t node) {
  auto& store = scene.store();
  const std::optional<std::uint32_t> slot = store.find(node, GROUP_FADE);
  return slot && store.is_active(*slot);
}

}  // namespace

bool set_group_rest(dovu_diradi::scene::Scene& scene, std::uint64_t node, std::optional<float> rest,
                    const dovu_diradi::curve::Anim* timing, bool instant_flag, float spring_duration,
                    float spring_bounce) {
  namespace curve = dovu_diradi::curve;
  constexpr std::uint8_t CLASS = 3;
  curve::Anim anim;
  bool instant = instant_flag;
  if (timing != nullptr) {
    anim = *timing;
    instant = instant || std::holds_alternative<curve::Instant>(anim.curve.v);
  } else {
    instant = instant || (spring_duration == 1e-6f && spring_bounce == 0) ||
              !content_slide::spring_ok(spring_duration, spring_bounce);
    if (!instant) anim.curve.v = dovu_diradi::spring::Spring::make(spring_duration, spring_bounce);
  }

  auto& store = scene.store();
  const std::optional<std::uint32_t> slot = store.find(node, GROUP_FADE);
  if (!rest) {
    if (!slot) return false;
    const std::optional<float> now = store.get<float>(node, GROUP_FADE);
    if (instant || (!store.is_active(*slot) && now && *now == 1)) {
      store.unlink_node(node, *slot);
      store.free_track(*slot);
      return false;
    }
    if (store.target<float>(node, GROUP_FADE) != 1.0f) scene.animate(node, GROUP_FADE, CLASS, 1.0f, anim);
    return springing(scene, node);
  }
  if (instant) {
    scene.set(node, GROUP_FADE, CLASS, *rest);
    return springing(scene, node);
  }
  if (!slot) {
    // A group fade starts from fully shown.
    scene.set(node, GROUP_FADE, CLASS, 1.0f);
    scene.animate(node, GROUP_FADE, CLASS, *rest, anim);
    return springing(scene, node);
  }
  if (store.target<float>(node, GROUP_FADE) != *rest) scene.animate(node, GROUP_FADE, CLASS, *rest, anim);
  return springing(scene, node);
}

}  // namespace veda::runtime::motion::props
