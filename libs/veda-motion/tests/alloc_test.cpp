#include "alloc_count.hpp"

#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

namespace {

namespace scene = dovu_diradi::scene;
using dovu_diradi::spring::Spring;

// Retargets springs, eased fades and frames of 60 nodes every few frames.
void drive(scene::Scene& s, scene::FrameOut& out, int frame) {
  const double t = frame / 120.0;
  if (frame % 10 == 0) {
    for (scene::NodeId id = 1; id <= 60; ++id) {
      const float k = static_cast<float>((frame / 10 + id) % 7);
      s.animate(id, scene::prop::OPACITY, 3, 0.3f + k * 0.1f, Spring::make(0.3f, 0.1f));
      dovu_diradi::curve::Anim eased;
      eased.curve = dovu_diradi::curve::Curve{dovu_diradi::curve::Eased{0.2f, {}}};
      eased.delay = (id % 3) * 0.05f;
      s.animate(id, scene::prop::SCALE, 1, 1.0f + k * 0.01f, eased);
      const scene::Rect f{k * 3, static_cast<float>(id), 40 + k, 20};
      s.set_frame_drawn(id, f, scene::LayoutAnim::springs(Spring::make(0.35f, 0)), {});
    }
  }
  s.set_time(t);
  s.frame(out);
}

TEST(Allocation, SteadyTicksAndFramesAllocateNothing) {
  scene::Scene s;
  for (scene::NodeId id = 1; id <= 60; ++id) {
    scene::InsertSpec spec;
    if (id > 10) spec.parent = id % 10 + 1;
    spec.frame = {0, static_cast<float>(id), 40, 20};
    s.insert_delayed(id, spec, false, 0);
  }
  scene::FrameOut out;
  int frame = 0;
  for (; frame < 600; ++frame) drive(s, out, frame);  // the pools grow to their working size
  const std::size_t before = test_alloc::count();
  ASSERT_GT(before, 0u);  // the counter sees this thread's allocations
  for (int i = 0; i < 1000; ++i, ++frame) drive(s, out, frame);
  EXPECT_EQ(test_alloc::count() - before, 0u);
  EXPECT_FALSE(out.presented.empty());
}

}  // namespace
