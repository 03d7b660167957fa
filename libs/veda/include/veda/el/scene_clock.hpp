#pragma once
// The main thread's scene-clock override: while set, motion started by handlers counts from
// this time instead of the frame's.
#include <cstdint>

namespace veda {

// Two words; `low` all ones means no override.
struct SceneClock {
  static constexpr std::uint32_t NONE = 0xffffffffu;
  std::uint64_t high = 0;
  std::uint32_t low = NONE;

  bool none() const { return low == NONE; }
  bool operator==(const SceneClock&) const = default;
};

extern thread_local SceneClock SCENE_CLOCK;

// Sets SCENE_CLOCK for a scope; the previous value comes back when the scope ends.
class with_scene_clock {
 public:
  // Writes the value it was built with back into SCENE_CLOCK when it goes.
  class Restore {
   public:
    explicit Restore(SceneClock previous) : previous_(previous) {}
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    ~Restore() { SCENE_CLOCK = previous_; }

   private:
    SceneClock previous_;
  };

  explicit with_scene_clock(SceneClock value) : restore_(SCENE_CLOCK) { SCENE_CLOCK = value; }

 private:
  Restore restore_;
};

}  // namespace veda
