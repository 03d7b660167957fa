// Key events of the native window reach the focused text field through the runtime's routing.
#include "sim_rig.hpp"

#include <veda/app/app.hpp>
#include <veda/el/input.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/host/erased.hpp>
#include <veda/window/keys.hpp>
#include <veda/runtime/input/action.hpp>

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::ui::WindowEvent;
using std::chrono::milliseconds;

WindowEvent key_press(std::string_view ch, platform::ui::Code code, std::uint32_t mods = 0) {
  platform::ui::KeyEvent k;
  k.logical = platform::ui::LogicalKey::character(ch);
  k.without_modifiers = k.logical;
  k.text = base::SecretString(ch);
  k.text_all_mods = base::SecretString(ch);
  k.code = code;
  return {.kind = WindowEvent::Kind::Key, .key = std::move(k), .modifiers = mods};
}

// The host hands each mapped press to the runtime's key queue and asks for a frame; releases and
// keys that mean nothing to the framework queue nothing.
TEST(WindowKeys, PressesOfTheNativeWindowQueueTheirMappedKeysInTheRuntime) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  WindowEvent release = key_press("h", platform::ui::Code::KeyH);
  release.key->pressed = false;
  platform::ui::KeyEvent shift;
  shift.logical = platform::ui::LogicalKey::named("Shift");
  shift.without_modifiers = shift.logical;
  shift.code = platform::ui::Code::ShiftLeft;
  const WindowEvent events[] = {
      key_press("h", platform::ui::Code::KeyH),
      release,
      {.kind = WindowEvent::Kind::Key, .key = shift, .modifiers = platform::ui::MOD_SHIFT},
      key_press("I", platform::ui::Code::KeyI, platform::ui::MOD_SHIFT),
  };
  std::vector<dudo_veru::keys::KeyEvent> queued, expected;
  for (const auto& e : {events[0], events[3]}) expected.push_back(*veda::window::keys::map_key_event(*e.key, e.modifiers));
  bool redraw = false;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();
    const auto window = l.windows().at(0);
    (void)window->take_redraw();
    (void)h->app().rt_mut().frame.actions.take();
    for (const auto& e : events) h->window_event(l, window->id(), e);
    for (const auto& q : h->app().rt().frame.actions.items())
      if (const auto* k = std::get_if<veda::runtime::input::action::Key>(&q.action.v)) queued.push_back(k->key);
    redraw = window->redraw_pending();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<veda::testkit::TestApp> spec;
  spec.name = "Test app";
  spec.size = {240, 160};
  spec.state = [] { return veda::testkit::TestApp{}; };
  spec.view = veda::testkit::TestApp::view;
  auto ran = veda::app::App<veda::testkit::TestApp>(std::move(spec)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(queued, expected);
  EXPECT_TRUE(redraw);
}

}  // namespace
