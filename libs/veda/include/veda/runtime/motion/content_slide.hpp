#pragma once
// Content that moves inside a growing row against the row's growth: the move is absorbed and
// replayed in step with the growth, then springs home.
#include <cstdint>
#include <optional>
#include <vector>

namespace zevo_zovi::growth {
struct GrowTrack;
}
namespace dovu_diradi::curve {
struct Anim;
}
namespace dovu_diradi::scene {
class Scene;
}

namespace veda::runtime::motion::content_slide {

struct ContentSlide {
  enum Mode : std::uint32_t { TRACKING = 0, FREE = 1 };
  std::uint32_t mode = TRACKING;
  float offset = 0;
  float velocity = 0;
  float base = 0;  // the row's grow-track value when the slide was made or last tracked
  std::uint64_t key = 0;  // content key of the moved content
  std::uint64_t row = 0;  // the row's node id
  bool operator==(const ContentSlide&) const = default;
};

// The slides of one growth stack.
struct ContentSlides {
  std::vector<ContentSlide> items;

  // Advances the row's slides by `substeps` of 1/240 s plus `remainder`; answers whether any
  // slide of the row remains.
  bool step(std::uint64_t row, const zevo_zovi::growth::GrowTrack& track, std::uint32_t substeps,
            float spring_duration, float spring_bounce, float remainder);
  bool operator==(const ContentSlides&) const = default;
};

// Whether a spring of this duration and bounce can be made.
bool spring_ok(float duration, float bounce);

}  // namespace veda::runtime::motion::content_slide

namespace veda::runtime::motion::props {

inline constexpr std::uint16_t GROUP_FADE = 94;

// Sets or removes the resting value of a node's group fade. `timing` null uses a spring of
// the given duration and bounce. True while the fade still springs.
bool set_group_rest(dovu_diradi::scene::Scene& scene, std::uint64_t node, std::optional<float> rest,
                    const dovu_diradi::curve::Anim* timing, bool instant, float spring_duration, float spring_bounce);

}  // namespace veda::runtime::motion::props
