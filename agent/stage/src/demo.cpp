#include <velloran_stage/demo.hpp>

namespace velloran_stage::demo {
namespace {

constexpr std::array<std::uint8_t, DONE_STAGE> SCRIPT = {SWITCH_TO_2, SWITCH_TO_1, TOGGLE_FLOAT, TOGGLE_FLOAT,
                                                         FULLSCREEN,  SWITCH_TO_1, FULLSCREEN};

}  // namespace

std::uint8_t expected_action(std::uint64_t stage) { return SCRIPT[stage % DONE_STAGE]; }

Press Demo::press(std::uint8_t action) {
  const Demo before = *this;
  const std::uint64_t shown = active;
  std::uint64_t changed = active;
  const auto flip = [](DemoWorkspace& w) {
    if (w.mode != Mode::Floated) w.front ^= 1;
  };
  switch (action) {
    case SWITCH_TO_2:
      if (active == 0) {
        active = 1;
        changed = 1;
      } else {
        flip(workspaces[1]);
      }
      break;
    case SWITCH_TO_1:
      if (active == 1) {
        active = 0;
        changed = 0;
      } else {
        flip(workspaces[0]);
      }
      break;
    case TOGGLE_FLOAT: {
      Mode& m = workspaces[active].mode;
      m = m == Mode::Floated ? Mode::Tiled : Mode::Floated;
      break;
    }
    case FULLSCREEN: {
      Mode& m = workspaces[active].mode;
      m = m == Mode::Fullscreen ? Mode::Tiled : Mode::Fullscreen;
      break;
    }
    default: return {};
  }
  if (*this == before) return {false, false};
  if (stage >= DONE_STAGE || action != SCRIPT[stage]) return {true, false};
  const DemoWorkspace& was = before.workspaces[changed];
  const DemoWorkspace& now = workspaces[changed];
  bool done = false;
  switch (stage) {
    case 0:
    case 1: done = changed != shown; break;
    case 2: done = now.mode == Mode::Floated; break;
    case 3: done = was.mode == Mode::Floated && now.mode == Mode::Tiled; break;
    case 4: done = now.mode == Mode::Fullscreen; break;
    case 5: done = now.mode == Mode::Fullscreen && now.front != was.front; break;
    case 6: done = was.mode == Mode::Fullscreen && now.mode == Mode::Tiled; break;
    default: break;
  }
  if (done) ++stage;
  return {true, done};
}

}  // namespace velloran_stage::demo
