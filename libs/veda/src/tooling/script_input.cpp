// One scripted event into a window's runtime, as the window's own input would arrive.
#include <veda/tooling/script.hpp>

#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input/canvas_input.hpp>

#include <base/overloaded.hpp>

#include <algorithm>
#include <filesystem>

namespace veda::tooling {

bool script_input(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, const Kind& kind,
                  std::array<float, 2> p) {
  using B = ::veda::input::canvas_input::PointerButton;
  namespace ci = ::veda::input::canvas_input;
  namespace act = runtime::input::action;
  const float scale = core.host.scale > 0 ? core.host.scale : 1.0f;
  const auto paths = [](const std::vector<std::string>& list) {
    return std::vector<std::filesystem::path>(list.begin(), list.end());
  };
  return std::visit(
      base::Overloaded{
          [&](const kind::Focus& f) {
            core.window_focus(driver, f.gained);
            return true;
          },
          [&](const kind::Physical& ph) {
            core.physical_input(ph.input);
            return true;
          },
          [&](const kind::Move&) {
            core.move_pointer(p[0], p[1], true);
            return true;
          },
          [&](const kind::Down&) {
            core.press_down(false, p[0], p[1]);
            return true;
          },
          [&](const kind::Up&) {
            core.button_up(B{}, p[0], p[1]);  // a pending release or the end of the capture
            return true;
          },
          [&](const kind::SecondaryDown&) {
            core.secondary_down(p[0], p[1]);
            return true;
          },
          [&](const kind::SecondaryUp&) {
            core.secondary_up(p[0], p[1]);
            return true;
          },
          [&](const kind::Key& k) {
            if (k.repeat) core.repeat_key(k.event);
            else core.queue_key(k.event, false);
            return true;
          },
          [&](const kind::PhysicalKey& k) {
            core.physical_key_input(driver, k.input, k.event, k.base);
            return true;
          },
          [&](const kind::KeyUp& k) {
            core.key_up(driver, k.event);
            return true;
          },
          [&](const kind::Paste& paste) {
            core.paste_content(paste.content);
            return true;
          },
          [&](const kind::Ime& ime) {
            core.frame.actions.push(act::Action{act::Ime{ime.ime}});
            return true;
          },
          [&](const kind::Wheel& w) {
            if (w.dx == 0 && w.dy == 0) return true;
            // A vertical step scrolls at once unless some element listens to the wheel.
            const auto listens = [&] {
              return std::any_of(core.tree.nodes.begin(), core.tree.nodes.end(), [](const runtime::types::Node& n) {
                return n.handlers && n.handlers->gestures && n.handlers->gestures->on_wheel;
              });
            };
            if (w.dx == 0 && !listens()) {
              core.wheel_from(runtime::input::chain::Chain::under_point(), p[0], p[1], w.dy / scale);
              return true;
            }
            ci::WheelEvent e;
            e.dx = w.dx / scale;
            e.dy = w.dy / scale;
            e.x = p[0];
            e.y = p[1];
            e.precise = true;
            core.wheel_event(e);
            return true;
          },
          [&](const kind::Fling& f) {
            if (f.vx != 0) core.fling_xy(runtime::input::chain::Chain::under_point(), p, f.vx / scale, f.vy / scale);
            else core.fling(p[0], p[1], f.vy / scale);
            return true;
          },
          [&](const kind::Files& f) {
            using Step = window::file_drop::FileStep;
            if (f.step.kind == Step::Kind::Leave) core.drag_files_leave();
            else if (f.step.kind == Step::Kind::Drop) core.drop_files(paths(f.step.paths), p);
            else core.drag_files(paths(f.step.paths), p);
            return true;
          },
          [&](const kind::WheelEvent& w) {
            ci::WheelEvent e;
            e.dx = w.dx / scale;
            e.dy = w.dy / scale;
            e.x = p[0];
            e.y = p[1];
            e.phase = w.phase;
            e.mods = w.mods;
            e.precise = w.precise;
            e.notch = w.notch;
            core.wheel_event(e);
            return true;
          },
          [&](const kind::Magnify& m) {
            core.magnify_event(ci::MagnifyEvent{m.delta, p[0], p[1], m.phase, false});
            return true;
          },
          [&](const kind::Rotate& r) {
            core.rotate_event(ci::RotateEvent{r.degrees, p[0], p[1], r.phase});
            return true;
          },
          [&](const kind::SmartMagnify&) {
            core.smart_magnify(p[0], p[1]);
            return true;
          },
          [&](const kind::ButtonDown& b) {
            core.button_down(B{static_cast<B::Kind>(b.code), 0}, p[0], p[1]);
            return true;
          },
          [&](const kind::ButtonUp& b) {
            core.button_up(B{static_cast<B::Kind>(b.code), 0}, p[0], p[1]);
            return true;
          },
          [](const auto&) { return false; },
      },
      kind.v);
}

}  // namespace veda::tooling
