// Pointer events of the native window reach the runtime in points.
#include "sim_rig.hpp"

#include <veda/host/app/app.hpp>
#include <veda/host/drag_out/session.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/host/platform/macos/drop.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ui::WindowEvent;
using std::chrono::milliseconds;

struct Blank {};

TEST(WindowPointer, MovesButtonsAndWheelsReachTheRuntimeInPoints) {
  platform::ui::Monitor retina = platform::ui::sim::SimLoop::default_monitor();
  retina.screen.backing_scale = 2;
  retina.width_px = 2880;
  retina.height_px = 1800;
  sim_rig::SimRig rig;
  rig.loop->set_monitors({retina});
  const auto t0 = rig.loop->clock().now();
  using Point = std::optional<std::array<float, 2>>;
  std::vector<Point> seen;
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  const auto send = [&](milliseconds at, WindowEvent event) {
    rig.loop->at(t0 + at, [event](platform::ui::sim::SimLoop& l) {
      l.inject(l.windows().at(0)->id(), event);
    });
    rig.loop->at(t0 + at + milliseconds(1), [&](platform::ui::sim::SimLoop&) {
      seen.push_back(host()->app().rt().pointer.pointer);
    });
  };
  send(milliseconds(100), {.kind = WindowEvent::Kind::PointerMoved, .position = {60, 40}});
  send(milliseconds(200), {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = {80, 40}});
  send(milliseconds(300), {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = {80, 40}});
  send(milliseconds(400), {.kind = WindowEvent::Kind::Wheel, .delta = {0, 1}});
  rig.loop->at(t0 + milliseconds(500), [](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<Blank> s;
  s.name = "Blank";
  s.size = {200, 120};
  s.state = [] { return Blank{}; };
  s.view = [](Blank&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  auto ran = veda::app::App<Blank>(std::move(s)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Point{{30, 20}}));
  EXPECT_EQ(seen[1], (Point{{40, 20}}));
  EXPECT_EQ(seen[2], (Point{{40, 20}}));
  EXPECT_EQ(seen[3], (Point{{40, 20}}));
}

// A wheel notch of the window system is a line: the host's glue makes it 40 points of scroll
// under the pointer, and as many notches back return to the top.
TEST(WindowPointer, AWheelNotchScrollsALine) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  const auto offset = [&]() -> double {
    const auto& core = host()->app().rt();
    for (const auto& n : core.tree.nodes)
      if (n.key && *n.key == "area") {
        const auto it = core.scroll.states.find(n.id);
        return it == core.scroll.states.end() ? 0.0 : it->second.offset_y;
      }
    return -1;
  };
  const auto notches = [&](milliseconds at, double dy, int n) {
    for (int i = 0; i < n; ++i)
      rig.loop->at(t0 + at + milliseconds(20 * i), [dy](platform::ui::sim::SimLoop& l) {
        l.inject(l.windows().at(0)->id(), {.kind = WindowEvent::Kind::Wheel, .delta = {0, dy}});
      });
  };
  std::vector<double> seen;
  const auto look = [&](milliseconds at) {
    rig.loop->at(t0 + at, [&](platform::ui::sim::SimLoop&) { seen.push_back(offset()); });
  };
  rig.loop->at(t0 + milliseconds(100), [](platform::ui::sim::SimLoop& l) {
    l.inject(l.windows().at(0)->id(), {.kind = WindowEvent::Kind::PointerMoved, .position = {100, 50}});
  });
  notches(milliseconds(200), -1, 1);
  look(milliseconds(1200));
  notches(milliseconds(1300), -1, 2);
  look(milliseconds(2300));
  notches(milliseconds(2400), 1, 10);
  look(milliseconds(3600));
  rig.loop->at(t0 + milliseconds(3700), [](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<Blank> s;
  s.name = "Wheel";
  s.size = {200, 120};
  s.state = [] { return Blank{}; };
  s.view = [](Blank&, veda::runtime::cx::CxCore&) {
    veda::el::El rows = veda::el::El().key("rows");
    rows.style.set_width(flexgrid::Dim::length(200));
    rows.style.set_height(flexgrid::Dim::length(600));
    veda::el::El area = veda::el::El().key("area");
    area.set_scroll(0);
    area.style.set_width(flexgrid::Dim::length(200));
    area.style.set_height(flexgrid::Dim::length(100));
    area.push_child(std::move(rows));
    return area;
  };
  auto ran = veda::app::App<Blank>(std::move(s)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(seen, (std::vector<double>{40, 120, 0}));
}

struct Dragged {
  int presses = 0;
};

// A window-drag area hands the window to the window server's move unless a control within it
// takes the press; a second press close by within the double-click interval runs the title-bar
// action instead.
TEST(WindowPointer, APressOnAWindowDragAreaMovesTheWindowAndADoublePressZoomsIt) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  const auto t0 = rig.loop->clock().now();
  struct Seen {
    std::uint32_t moves = 0;
    std::uint32_t zooms = 0;
  };
  std::vector<Seen> seen;
  const auto press = [&](milliseconds at, double x, double y) {
    rig.loop->at(t0 + at, [x, y](platform::ui::sim::SimLoop& l) {
      const auto id = l.windows().at(0)->id();
      l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {x, y}});
      l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = {x, y}});
      l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = {x, y}});
    });
    rig.loop->at(t0 + at + milliseconds(1), [&](platform::ui::sim::SimLoop& l) {
      auto& w = *l.windows().at(0);
      seen.push_back({w.moves_begun, w.sim_chrome().zoom_calls});
    });
  };
  press(milliseconds(100), 150, 20);   // the header's background: moves
  press(milliseconds(150), 152, 21);   // again, close by: the double-click action
  press(milliseconds(1500), 150, 20);  // long after: moves
  press(milliseconds(1550), 190, 20);  // soon, but 40 points off: moves
  press(milliseconds(3000), 20, 15);   // the button in the header: its own
  press(milliseconds(4500), 100, 100); // below the header: nothing
  rig.loop->at(t0 + milliseconds(5000), [](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<Dragged> s;
  s.name = "Dragged";
  s.size = {240, 160};
  s.state = [] { return Dragged{}; };
  s.view = [](Dragged&, veda::runtime::cx::CxCore&) {
    veda::el::El button;
    button.style.set_width(flexgrid::Dim::length(60));
    button.style.set_height(flexgrid::Dim::length(30));
    veda::el::El header;
    header.style.set_width(flexgrid::Dim::percent(1));
    header.style.set_height(flexgrid::Dim::length(40));
    header.flags |= veda::el::flag::WINDOW_DRAG;
    header.push_child(std::move(button).on_press<Dragged>([](Dragged& d) { ++d.presses; }).key("button"));
    return veda::el::El().child(std::move(header).key("header"));
  };
  int presses = -1;
  veda::app::App<Dragged> app(std::move(s));
  app.on_quit = [&](Dragged& d, veda::el::Tx&) { presses = d.presses; };
  auto ran = std::move(app).try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 6u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 1}, {3, 1}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].moves, want[i].first) << "after press " << i;
    EXPECT_EQ(seen[i].zooms, want[i].second) << "after press " << i;
  }
  EXPECT_EQ(presses, 1);
}

// The host takes the desktop's double-click interval and full keyboard access as it is built.
TEST(WindowPointer, TheDoubleClickIntervalAndFullKeyboardAccessComeFromTheDesktop) {
  struct Case {
    double interval;
    bool keyboard_access;
  };
  for (const Case& c : {Case{0.5, false}, Case{0.2, true}}) {
    SCOPED_TRACE(c.interval);
    sim_rig::SimRig rig;
    rig.preferences.interval = c.interval;
    rig.preferences.keyboard_access = c.keyboard_access;
    const auto t0 = rig.loop->clock().now();
    std::optional<std::pair<double, bool>> read;
    rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
      const auto& core = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get())
                             ->app()
                             .rt();
      read = std::pair{core.host.double_click_interval, core.full_keyboard_access};
      l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
    });
    veda::app::AppSpec<Blank> s;
    s.name = "Blank";
    s.size = {200, 120};
    s.state = [] { return Blank{}; };
    s.view = [](Blank&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
    auto ran = veda::app::App<Blank>(std::move(s)).try_run();
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(read);
    EXPECT_DOUBLE_EQ(read->first, c.interval);
    EXPECT_EQ(read->second, c.keyboard_access);
    EXPECT_GE(rig.preferences.reads, 2u);
  }
}

struct Dragging {
  int asked = 0;
  std::vector<veda::drag_out::DragOutcome> ended;
};

// An element that drags out: a press moved beyond the drag-out distance begins one platform
// drag with the element's item, the app's own drop target refuses drags while it is out, and
// the session's outcome (or the server's refusal, as on X11) reaches the element once.
TEST(WindowPointer, ADragOutBeginsOneSessionAndItsOutcomeReachesTheElementOnce) {
  using veda::drag_out::DragOutcome;
  struct Case {
    const char* name;
    bool refused;
    bool within_app;
    std::vector<DragOutcome> want;
  };
  for (const Case& c : {Case{"ended with copy", false, false, {DragOutcome::Copied}},
                        Case{"droppable within the app", false, true, {DragOutcome::Copied}},
                        Case{"refused by the server", true, false, {DragOutcome::Cancelled}}}) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    veda::window::host::services().painter = sim_rig::paint_with_hits;
    const auto t0 = rig.loop->clock().now();
    std::size_t sessions = 99;
    bool muted_while_out = false;
    bool muted_after = true;
    rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
      auto& w = *l.windows().at(0);
      if (c.refused) w.drag_error = "this window server starts no drags";
      const auto id = w.id();
      l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {40, 40}});
      l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = {40, 40}});
      l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {42, 41}});  // within 4 points
      l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {60, 40}});
      l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {80, 40}});
    });
    rig.loop->at(t0 + milliseconds(200), [&](platform::ui::sim::SimLoop& l) {
      auto& w = *l.windows().at(0);
      sessions = w.draggings.size();
      muted_while_out = veda::platform::macos::drop::muted(w.window_number());
      for (auto& d : w.draggings) {
        ASSERT_EQ(d.items.size(), 1u);
        EXPECT_EQ(d.items[0].pasteboard.strings.at("public.utf8-plain-text"), "hello");
        EXPECT_EQ(d.source->mask(false), 1u);
        EXPECT_EQ(d.source->mask(true), c.within_app ? 1u : 0u);
        d.source->ended(1);
        d.source->ended(16);  // a second end is not heard
      }
      w.draggings.clear();
      muted_after = veda::platform::macos::drop::muted(w.window_number());
    });
    rig.loop->at(t0 + milliseconds(400), [](platform::ui::sim::SimLoop& l) {
      l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
    });
    veda::app::AppSpec<Dragging> s;
    s.name = "Dragging";
    s.size = {200, 120};
    s.state = [] { return Dragging{}; };
    s.view = [within_app = c.within_app](Dragging&, veda::runtime::cx::CxCore&) {
      veda::el::El source;
      source.style.set_width(flexgrid::Dim::length(80));
      source.style.set_height(flexgrid::Dim::length(60));
      auto& h = source.handlers.deref_mut();
      namespace hs = veda::el::handlers;
      h.drag_out_source = hs::share<std::optional<veda::drag_out::DragItem>(veda::States)>([within_app](veda::States st) {
        ++st.as<Dragging>().asked;
        veda::drag_out::DragItem item;
        item.text = "hello";
        item.operations = 1;
        item.within_app = within_app;
        return std::optional<veda::drag_out::DragItem>(std::move(item));
      });
      h.on_drag_end = hs::share<void(veda::States, DragOutcome, veda::el::Tx&)>(
          [](veda::States st, DragOutcome o, veda::el::Tx&) { st.as<Dragging>().ended.push_back(o); });
      return veda::el::El().child(std::move(source).key("source"));
    };
    Dragging seen;
    veda::app::App<Dragging> app(std::move(s));
    app.on_quit = [&](Dragging& d, veda::el::Tx&) { seen = d; };
    auto ran = std::move(app).try_run();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(seen.asked, 1);
    EXPECT_EQ(sessions, c.refused ? 0u : 1u);
    EXPECT_EQ(muted_while_out, !c.refused && !c.within_app);
    EXPECT_FALSE(muted_after);
    EXPECT_EQ(seen.ended, c.want);
  }
}

// The platform's drag takes the pointer over: the window's cursor is applied again as soon as
// a drag-out begins, not only after the next frame; an item without a picture of its own
// drags a snapshot of the element.
TEST(WindowPointer, ADragOutStartsWithTheElementsPictureAndTheCursorAppliedAgain) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    const auto id = l.windows().at(0)->id();
    l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = {40, 40}});
    l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = {40, 40}});
  });
  std::size_t sessions_before = 99, sessions_after = 99;
  std::vector<std::string> calls;
  bool pictured = false;
  rig.loop->at(t0 + milliseconds(200), [&](platform::ui::sim::SimLoop& l) {
    auto& w = *l.windows().at(0);
    l.sim_cursors().calls.clear();
    sessions_before = w.draggings.size();
    host()->window_event(l, w.id(), {.kind = WindowEvent::Kind::PointerMoved, .position = {80, 40}});
    sessions_after = w.draggings.size();
    calls = l.sim_cursors().calls;
    for (auto& d : w.draggings) {
      pictured = !d.items.at(0).png.empty();
      d.source->ended(0);
    }
    w.draggings.clear();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<Dragging> s;
  s.name = "Dragging";
  s.size = {200, 120};
  s.state = [] { return Dragging{}; };
  s.view = [](Dragging&, veda::runtime::cx::CxCore&) {
    veda::el::El source;
    source.style.set_width(flexgrid::Dim::length(80));
    source.style.set_height(flexgrid::Dim::length(60));
    namespace hs = veda::el::handlers;
    source.handlers.deref_mut().drag_out_source =
        hs::share<std::optional<veda::drag_out::DragItem>(veda::States)>([](veda::States) {
          veda::drag_out::DragItem item;
          item.text = "hello";
          item.operations = 1;
          return std::optional<veda::drag_out::DragItem>(std::move(item));
        });
    return veda::el::El().child(std::move(source).key("source"));
  };
  auto ran = veda::app::App<Dragging>(std::move(s)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(sessions_before, 0u);
  EXPECT_EQ(sessions_after, 1u);
  // The pointer left the element for the drag: the window shows the arrow at once.
  EXPECT_EQ(calls, (std::vector<std::string>{"system 0"}));
  // The item brings no picture: the window's frame under the element goes with it.
  EXPECT_TRUE(pictured);
}

}  // namespace
