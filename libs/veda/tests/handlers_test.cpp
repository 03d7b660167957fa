#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/el/states.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace el = veda::el;
using el::El;
using el::Tx;
using veda::States;
using veda::states::StateRef;

namespace {

struct Ui {
  std::vector<std::string> log;
  float width = 200;
};
struct Controls {
  int presses = 0;
};
struct Other {};

void press(const El& e, States s) {
  Tx tx;
  (*e.handlers->on_press)(s, tx);
}

TEST(Handlers, StateCheck) {
  Ui ui;
  Controls controls;
  const El app_handler = El().on_press<Ui>([](Ui& u) { u.log.push_back("app"); });
  const El playground_handler = El().on_press<Controls>([](Controls& c) { ++c.presses; });

  press(app_handler, States{StateRef::of(ui), std::nullopt});
  press(playground_handler, States{StateRef::of(ui), StateRef::of(controls)});
  EXPECT_EQ(ui.log, std::vector<std::string>{"app"});
  EXPECT_EQ(controls.presses, 1);

  struct Case {
    const char* name;
    States states;
  };
  Other other;
  const Case cases[] = {
      {"no playground hosted", States{StateRef::of(ui), std::nullopt}},
      {"playground of another type", States{StateRef::of(ui), StateRef::of(other)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(press(playground_handler, c.states), "handler registered for a different state type than the app's");
  }
}

TEST(Handlers, Roles) {
  struct Case {
    const char* name;
    std::uint8_t role;
    El (*build)(El);
    std::uint8_t want;
  };
  const Case cases[] = {
      {"press on a group makes a button", 0, [](El e) { return std::move(e).on_press<Ui>([](Ui&) {}); }, 2},
      {"press keeps a textbox", 5, [](El e) { return std::move(e).on_press<Ui>([](Ui&) {}); }, 5},
      {"step on a group makes a slider", 0, [](El e) { return std::move(e).on_step<Ui>([](Ui&, int, Tx&) {}); }, 6},
      {"step keeps a button", 2, [](El e) { return std::move(e).on_step<Ui>([](Ui&, int, Tx&) {}); }, 2},
      {"any-state hover leaves the role", 0,
       [](El e) { return std::move(e).on_hover_change_any([](States, bool, Tx&) {}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El e;
    e.role = c.role;
    EXPECT_EQ(c.build(std::move(e)).role, c.want);
  }
  El slider = El().on_step<Ui>([](Ui&, int, Tx&) {});
  EXPECT_TRUE(slider.cold->focus->focusable);
}

TEST(Handlers, SettingASlotReplacesIt) {
  Ui ui;
  El e;
  e.set_on_press_tx<Ui>([](Ui& u, Tx&) { u.log.push_back("first"); });
  e.set_on_press_tx<Ui>([](Ui& u, Tx& tx) {
    u.log.push_back("second");
    tx.focus("demo-stage", true);
  });
  press(e, States{StateRef::of(ui), std::nullopt});
  EXPECT_EQ(ui.log, std::vector<std::string>{"second"});
}

TEST(Handlers, SharedSetIsCopiedOnceOnWrite) {
  const El a = El().on_press<Ui>([](Ui&) {});
  El b = a;
  EXPECT_TRUE(same(a.handlers, b.handlers));
  b = std::move(b).on_hover_change<Ui>([](Ui&, bool, Tx&) {});
  EXPECT_FALSE(same(a.handlers, b.handlers));
  EXPECT_TRUE(ptr_eq(a.handlers->on_press, b.handlers->on_press));  // handlers stay shared
  EXPECT_FALSE(a.handlers->on_hover_change);
}


// Views rebuild their elements every frame: a handler that captures nothing is one record for
// every element built from it, while one that captures state stays the element's own.
TEST(Handlers, StatelessHandlersShareOneRecord) {
  Ui ui;
  auto leaf = [] { return El().on_press<Ui>([](Ui& u) { u.log.push_back("leaf"); }); };
  auto counted = [](int n) { return El().on_press<Ui>([n](Ui& u) { u.log.push_back(std::to_string(n)); }); };
  const El a = leaf(), b = leaf(), one = counted(1), two = counted(2);
  EXPECT_TRUE(ptr_eq(a.handlers->on_press, b.handlers->on_press));
  EXPECT_FALSE(ptr_eq(one.handlers->on_press, two.handlers->on_press));
  for (const El* e : {&a, &b, &one, &two}) press(*e, States{StateRef::of(ui), std::nullopt});
  EXPECT_EQ(ui.log, (std::vector<std::string>{"leaf", "leaf", "1", "2"}));
}
// A set of stateless handlers alone is one record for every element built alike; a set that
// holds state, or was written directly, stays the element's own.
TEST(Handlers, StatelessSetsAreSharedWhole) {
  struct Case {
    const char* name;
    El (*build)(int);
    bool shared;
  };
  const Case cases[] = {
      {"press and hover",
       [](int) {
         El e = El().on_press<Ui>([](Ui& u) { u.log.push_back("press"); });
         return std::move(e).on_hover_change<Ui>([](Ui&, bool, Tx&) {});
       },
       true},
      {"a stateful press first",
       [](int n) {
         El e = El().on_press<Ui>([n](Ui& u) { u.log.push_back(std::to_string(n)); });
         return std::move(e).on_hover_change<Ui>([](Ui&, bool, Tx&) {});
       },
       false},
      {"a stateful press last",
       [](int n) {
         El e = El().on_hover_change<Ui>([](Ui&, bool, Tx&) {});
         return std::move(e).on_press<Ui>([n](Ui& u) { u.log.push_back(std::to_string(n)); });
       },
       false},
      {"a field written directly",
       [](int n) {
         El e = El().on_press<Ui>([](Ui& u) { u.log.push_back("press"); });
         e.handlers.deref_mut().hover_enter_delay = static_cast<float>(n);
         return e;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const El a = c.build(1), b = c.build(2);
    EXPECT_EQ(same(a.handlers, b.handlers), c.shared);
    EXPECT_TRUE(a.handlers->on_press);
  }
  // Writing to one of the sharing elements leaves the others as they were.
  const Case& alike = cases[0];
  const El a = alike.build(0);
  El b = alike.build(0);
  b.handlers.deref_mut().hover_enter_delay = 0.5f;
  EXPECT_FALSE(same(a.handlers, b.handlers));
  EXPECT_EQ(a.handlers->hover_enter_delay, 0.0f);
  EXPECT_EQ(alike.build(0).handlers->hover_enter_delay, 0.0f);
  Ui ui;
  press(a, States{StateRef::of(ui), std::nullopt});
  press(b, States{StateRef::of(ui), std::nullopt});
  EXPECT_EQ(ui.log, (std::vector<std::string>{"press", "press"}));
}

TEST(Handlers, DragRestoresWhatItHeldWhenCancelled) {
  struct Case {
    const char* name;
    bool cancelled;
    float want;
  };
  const Case cases[] = {{"committed", false, 260}, {"cancelled", true, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    // The playground's resize edge: keeps the width it started from in `held`.
    const El edge = El().on_drag<Ui>([](Ui& u, el::handlers::Drag& d, Tx&) {
      switch (d.phase) {
        case el::handlers::Phase::Down:
          d.held = u.width;
          break;
        case el::handlers::Phase::Move:
          u.width = d.held + d.moved[0];
          break;
        case el::handlers::Phase::Up:
          if (d.cancelled) u.width = d.held;
          break;
      }
    });
    const States s{StateRef::of(ui), std::nullopt};
    el::handlers::Drag drag;
    for (auto [phase, dx] : {std::pair{el::handlers::Phase::Down, 0.f}, {el::handlers::Phase::Move, 30.f},
                             {el::handlers::Phase::Move, 60.f}, {el::handlers::Phase::Up, 60.f}}) {
      drag.phase = phase;
      drag.moved = {dx, 0};
      drag.cancelled = phase == el::handlers::Phase::Up && c.cancelled;
      Tx tx;
      (*edge.handlers->on_drag)(s, drag, tx);
    }
    EXPECT_EQ(ui.width, c.want);
  }
}

}  // namespace

#include <veda/el/debug.hpp>
#include <veda/el/rare.hpp>

namespace {

TEST(Handlers, PhaseDebugForm) {
  using el::handlers::Phase;
  EXPECT_EQ(fmt::format("{} {} {}", Phase::Down, Phase::Move, Phase::Up), "Down Move Up");
  EXPECT_EQ(fmt::format("{}", base::debug(std::optional<Phase>(Phase::Up))), "Some(Up)");
}

TEST(Handlers, EditOnlyOnTextInputs) {
  El plain = El().on_edit<Ui>([](Ui&) -> dudo_veru::TextEdit& { std::abort(); });
  EXPECT_FALSE(plain.cold.present());
  plain = std::move(plain).on_submit<Ui>([](Ui&, Tx&) {});
  EXPECT_FALSE(plain.cold.present());
}

}  // namespace

// Paint, its hit lists and the motion step read single handlers from the looks flatten
// notes instead of opening the set: each named bit must be where looks_of puts that handler.
TEST(HandlerLooks, NamedBitsAreWhereLooksOfPutsEachHandler) {
  using Looks = veda::runtime::commit::flatten::HandlerLooks;
  using H = el::handler_set::Handlers;
  struct Case {
    const char* name;
    void (*set)(H&);
    std::uint32_t bit;
  };
  const Case cases[] = {
      {"press", [](H& h) { h.on_press = decltype(h.on_press)::make(); }, Looks::PRESS},
      {"double press", [](H& h) { h.on_double_press = decltype(h.on_double_press)::make(); }, Looks::DOUBLE_PRESS},
      {"secondary press", [](H& h) { h.on_secondary_press = decltype(h.on_secondary_press)::make(); },
       Looks::SECONDARY_PRESS},
      {"hover", [](H& h) { h.on_hover = decltype(h.on_hover)::make(); }, Looks::HOVER},
      {"hover change", [](H& h) { h.on_hover_change = decltype(h.on_hover_change)::make(); }, Looks::HOVER_CHANGE},
      {"pointer move", [](H& h) { h.on_pointer_move = decltype(h.on_pointer_move)::make(); }, Looks::POINTER_MOVE},
      {"drag", [](H& h) { h.on_drag = decltype(h.on_drag)::make(); }, Looks::DRAG},
      {"local pointer move", [](H& h) { h.on_pointer_move_local = decltype(h.on_pointer_move_local)::make(); },
       Looks::POINTER_MOVE_LOCAL},
      {"at bottom", [](H& h) { h.at_bottom = decltype(h.at_bottom)::make(); }, Looks::AT_BOTTOM},
      {"layout", [](H& h) { h.on_layout = decltype(h.on_layout)::make(); }, Looks::LAYOUT},
      {"screen rect", [](H& h) { h.on_screen_rect = decltype(h.on_screen_rect)::make(); }, Looks::SCREEN_RECT},
      {"visible", [](H& h) { h.on_visible = decltype(h.on_visible)::make(); }, Looks::VISIBLE},
      {"live source", [](H& h) { h.live_source = zevo_zovi::live::Source::make(); }, Looks::LIVE_SOURCE},
      {"scroll watch", [](H& h) { h.scroll_watch = decltype(h.scroll_watch)::make(); }, Looks::SCROLL_WATCH},
      {"drag out", [](H& h) { h.drag_out_source = decltype(h.drag_out_source)::make(); }, Looks::DRAG_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H h;
    c.set(h);
    EXPECT_EQ(veda::runtime::commit::flatten::looks_of(h), c.bit);
  }
}
