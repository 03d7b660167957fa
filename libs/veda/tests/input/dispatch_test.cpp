// Dispatch of queued actions and the merge of their transactions into the frame's effects.
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dispatch_tests {

namespace act = veda::runtime::input::action;
using veda::el::El;
using veda::el::Tx;
using veda::testkit::OtherState;

struct Disp {
  int typed = 0;
  int any = 0;
  std::vector<std::string> reports;
};

El disp_box(std::string key) {
  El e;
  e.style.set_width(flexgrid::Dim::length(50));
  e.style.set_height(flexgrid::Dim::length(20));
  return std::move(e).key(key);
}

El disp_view(Disp&, veda::runtime::cx::CxCore&) {
  El root;
  root.push_child(disp_box("typed").on_hover_change<Disp>([](Disp& d, bool, Tx&) { ++d.typed; }));
  root.push_child(disp_box("any").on_hover_change_any([](veda::States, bool, Tx&) {}));
  El foreign = disp_box("foreign");
  foreign.set_on_press_tx<OtherState>([](OtherState& o, Tx&) { o.note = "pressed"; });
  root.push_child(std::move(foreign));
  root.push_child(disp_box("plain").on_press<Disp>([](Disp& d) { ++d.typed; }));
  El watched = disp_box("watched").on_layout<Disp>([](Disp& d, veda::el::Rect4 r, Tx&) {
    d.reports.push_back("layout " + std::to_string(static_cast<int>(r[2])));
  });
  auto& h = watched.handlers.deref_mut();
  h.on_screen_rect = veda::el::Fn<void(veda::States, veda::el::Rect4)>::make([](veda::States s, veda::el::Rect4 r) {
    s.as<Disp>().reports.push_back("screen " + std::to_string(static_cast<int>(r[2])));
  });
  h.on_visible_rows = veda::el::Fn<bool(veda::States, std::size_t, std::size_t)>::make(
      [](veda::States s, std::size_t first, std::size_t end) {
        s.as<Disp>().reports.push_back("rows " + std::to_string(first) + "-" + std::to_string(end));
        return false;
      });
  root.push_child(std::move(watched));
  return root;
}

struct DispKit : veda::testkit::Harness<Disp> {
  DispKit() : Harness(Disp{}, hooks()) { step(); }
  static veda::runtime::driver::RuntimeHooks<Disp> hooks() {
    veda::runtime::driver::RuntimeHooks<Disp> h;
    h.view = &disp_view;
    return h;
  }
  bool dispatch(act::Action a, Tx& effects) {
    auto d = app_driver();
    return core.dispatch_action(*d, a, effects);
  }
  std::string path(std::string_view key) const { return node(key)->path; }
};

TEST(Dispatch, ARemovedElementsPressIsDroppedAndMergesNothing) {
  DispKit kit;
  Tx effects;
  effects.app_command = 7;
  EXPECT_FALSE(kit.dispatch(act::Action{act::Press{"/gone", {}, false}}, effects));
  EXPECT_EQ(kit.app().typed, 0);
  EXPECT_EQ(effects.app_command, 7);
  EXPECT_TRUE(effects.wakes.empty());
  EXPECT_TRUE(kit.dispatch(act::Action{act::Press{kit.path("plain"), {}, false}}, effects));
  EXPECT_EQ(kit.app().typed, 1);
}

TEST(Dispatch, EstimatedTextIsLaidOutBeforePressesAndNonTypingKeys) {
  using dudo_veru::keys::Key;
  struct Case {
    const char* name;
    act::Action action;
    bool lays_out;
  };
  dudo_veru::keys::KeyEvent shift_a, cmd_a, backspace;
  shift_a.key.v = Key::Text{dudo_veru::Wiped("a")};
  shift_a.mods.shift = true;
  cmd_a.key.v = Key::Text{dudo_veru::Wiped("a")};
  cmd_a.mods.cmd = true;
  backspace.key.v = Key::Backspace{};
  const Case cases[] = {
      {"shift-a types", act::Action{act::Key{shift_a, false, false}}, false},
      {"backspace types", act::Action{act::Key{backspace, false, false}}, false},
      {"cmd-a does not", act::Action{act::Key{cmd_a, false, false}}, true},
      {"a press", act::Action{act::Press{"/gone", {}, false}}, true},
      {"a hover change", act::Action{act::HoverChange{"/gone", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispKit kit;
    kit.core.estimated_text = true;
    Tx effects;
    kit.dispatch(c.action, effects);
    EXPECT_EQ(kit.core.text_fills, c.lays_out ? 1u : 0u);
    EXPECT_EQ(kit.core.estimated_text, !c.lays_out);
  }
}

TEST(Dispatch, AnAnyStateHoverChangeIsALocalChange) {
  DispKit kit;
  Tx effects;
  EXPECT_FALSE(kit.dispatch(act::Action{act::HoverChange{kit.path("any"), true}}, effects));
  EXPECT_EQ(kit.core.local_changes, 1u);
  EXPECT_TRUE(kit.dispatch(act::Action{act::HoverChange{kit.path("typed"), true}}, effects));
  EXPECT_EQ(kit.core.local_changes, 1u);
  EXPECT_EQ(kit.app().typed, 1);
}

TEST(Dispatch, AHandlerOfAnotherStateTypeStops) {
  DispKit kit;
  Tx effects;
  veda::testkit::expect_stops([&] { kit.dispatch(act::Action{act::Press{kit.path("foreign"), {}, false}}, effects); },
                              "handler registered for a different state type than the app's");
}

TEST(Dispatch, AKeptHoverHandlerHearsTheExitOnce) {
  DispKit kit;
  int heard = 0;
  kit.core.pointer.kept_hover_handlers.emplace_back(
      "/left", veda::el::Fn<void(veda::States, bool, Tx&)>::make([&](veda::States, bool on, Tx&) { heard += on ? 10 : 1; }));
  Tx effects;
  EXPECT_TRUE(kit.dispatch(act::Action{act::HoverChange{"/left", false}}, effects));
  EXPECT_FALSE(kit.dispatch(act::Action{act::HoverChange{"/left", false}}, effects));
  EXPECT_EQ(heard, 1);
}

TEST(Dispatch, ReportsReachOnlyTheirOwnHandler) {
  struct Case {
    const char* name;
    act::Action action;
    bool result;
    std::vector<std::string> reports;
  };
  DispKit kit;
  const std::string watched = kit.path("watched");
  const Case cases[] = {
      {"a layout report runs on_layout only", act::Action{act::LayoutTx{watched, {0, 0, 7, 1}}}, true, {"layout 7"}},
      {"a screen report runs the screen handler only", act::Action{act::Layout{watched, {0, 0, 9, 1}}}, true,
       {"screen 9"}},
      {"visible rows answering false report no change", act::Action{act::VisibleRows{watched, 2, 5}}, false,
       {"rows 2-5"}},
      {"a report for a gone element does nothing", act::Action{act::AtBottom{"/gone", true}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.app().reports.clear();
    Tx effects;
    EXPECT_EQ(kit.dispatch(c.action, effects), c.result);
    EXPECT_EQ(kit.app().reports, c.reports);
  }
}

// One row per merged field: what the earlier and the later transaction hold, and what the
// frame's effects hold afterwards.
struct MergeRow {
  const char* field;
  std::function<void(Tx& earlier, Tx& later)> fill;
  std::function<bool(const Tx& merged)> holds;
};

TEST(Merge, EachFieldFollowsItsRule) {
  using veda::el::tx::Duration;
  const MergeRow rows[] = {
      {"reveals are appended",
       [](Tx& a, Tx& b) { a.scroll_into_view("x"); b.scroll_into_view("y"); },
       [](const Tx& m) { return m.reveals.size() == 2; }},
      {"pages are appended",
       [](Tx& a, Tx& b) { a.scroll_page("x", 1); b.scroll_page("y", -1); },
       [](const Tx& m) { return m.pages.size() == 2 && m.pages[1].first == "y"; }},
      {"instant scrolls are appended",
       [](Tx& a, Tx& b) { a.scroll_to_instant("x", 0, 1); b.scroll_to_instant("y", 0, 2); },
       [](const Tx& m) { return m.scrolls.size() == 2; }},
      {"wakes are appended",
       [](Tx& a, Tx& b) { a.wake_after(Duration{1, 0}); b.wake_after(Duration{2, 0}); },
       [](const Tx& m) { return m.wakes == std::vector<Duration>{{1, 0}, {2, 0}}; }},
      {"flights are appended",
       [](Tx& a, Tx& b) { a.text_flights.emplace_back("a", "b"); b.text_flights.emplace_back("c", "d"); },
       [](const Tx& m) { return m.text_flights.size() == 2 && m.text_flights[1].first == "c"; }},
      {"launch captures are appended",
       [](Tx& a, Tx& b) { a.launch_captures.emplace_back("a", "b"); b.launch_captures.emplace_back("c", "d"); },
       [](const Tx& m) { return m.launch_captures.size() == 2; }},
      {"memo prefixes are appended",
       [](Tx& a, Tx& b) { a.evict_memo_prefixes.push_back("a"); b.evict_memo_prefixes.push_back("b"); },
       [](const Tx& m) { return m.evict_memo_prefixes == std::vector<std::string>{"a", "b"}; }},
      {"links are appended",
       [](Tx& a, Tx& b) { a.links.push_back({"https://a.example"}); b.links.push_back({"https://b.example"}); },
       [](const Tx& m) { return m.links.size() == 2 && m.links[1].url == "https://b.example"; }},
      {"tail hand-offs are appended",
       [](Tx& a, Tx& b) { a.tail_handoffs.push_back({"l", "r", "s"}); b.tail_handoffs.push_back({"m", "r", "s"}); },
       [](const Tx& m) { return m.tail_handoffs.size() == 2 && m.tail_handoffs[1][0] == "m"; }},
      {"live growth of one key ORs its flags",
       [](Tx& a, Tx& b) { a.request_live_growth("k", 1); b.request_live_growth("k", 2); b.request_live_growth("j", 4); },
       [](const Tx& m) {
         return m.live_growth == std::vector<std::pair<std::string, std::uint32_t>>{{"k", 3}, {"j", 4}};
       }},
      {"trace calls are created when missing",
       [](Tx&, Tx& b) { b.trace_calls.emplace(); b.trace_calls->events.push_back("e"); },
       [](const Tx& m) { return m.trace_calls && m.trace_calls->events == std::vector<std::string>{"e"}; }},
      {"no trace calls leave them untouched",
       [](Tx& a, Tx&) { a.trace_calls.emplace(); a.trace_calls->calls.push_back("c"); },
       [](const Tx& m) { return m.trace_calls && m.trace_calls->calls.size() == 1; }},
      {"the later focus request wins",
       [](Tx& a, Tx& b) { a.focus("a", false); b.focus("b", true); },
       [](const Tx& m) { return m.focus_request && m.focus_request->key == "b"; }},
      {"an absent focus request keeps the earlier one",
       [](Tx& a, Tx&) { a.focus("a", false); },
       [](const Tx& m) { return m.focus_request && m.focus_request->key == "a"; }},
      {"the select request carries its mark",
       [](Tx&, Tx& b) { b.select_request = veda::el::tx::SelectRequest{veda::el::tx::SelectRequest::Clear{}}; b.select_marked = true; },
       [](const Tx& m) { return m.select_request && m.select_marked; }},
      {"blur is OR-ed", [](Tx& a, Tx&) { a.blur = true; }, [](const Tx& m) { return m.blur; }},
      {"paste is OR-ed", [](Tx&, Tx& b) { b.paste = true; }, [](const Tx& m) { return m.paste; }},
      {"press hold is OR-ed", [](Tx& a, Tx&) { a.press_hold = true; }, [](const Tx& m) { return m.press_hold; }},
      {"the later transition request wins",
       [](Tx& a, Tx& b) { a.transition_request = {{1, 0.2f, 0}}; b.transition_request = {{1, 0.4f, 0.1f}}; },
       [](const Tx& m) { return m.transition_request && m.transition_request->duration == 0.4f; }},
      {"the later timer request wins",
       [](Tx& a, Tx& b) { a.timer_request = 5; b.timer_request = 3; },
       [](const Tx& m) { return m.timer_request == std::uint64_t{3}; }},
      {"font smoothing: 255 is none",
       [](Tx& a, Tx&) { a.font_smoothing = 1; },
       [](const Tx& m) { return m.font_smoothing == 1; }},
      {"appearance: 2 is none",
       [](Tx& a, Tx& b) { a.appearance = 1; b.appearance = 0; },
       [](const Tx& m) { return m.appearance == 0; }},
      {"window request codes 255 and 1 merge to 1",
       [](Tx& a, Tx& b) { a.app_command = 255; b.app_command = 1; },
       [](const Tx& m) { return m.app_command == 1; }},
      {"window request codes 1 and 2 merge to 2",
       [](Tx& a, Tx& b) { a.app_command = 1; b.app_command = 2; },
       [](const Tx& m) { return m.app_command == 2; }},
      {"window request codes 2 and 1 keep 2",
       [](Tx& a, Tx& b) { a.app_command = 2; b.app_command = 1; },
       [](const Tx& m) { return m.app_command == 2; }},
      {"the larger 64-bit request wins",
       [](Tx& a, Tx& b) { a.window_request = 9; b.window_request = 4; },
       [](const Tx& m) { return m.window_request == 9; }},
      {"motion levels 1 and 0 merge to 2",
       [](Tx& a, Tx& b) { a.commit_mode = 1; b.commit_mode = 0; },
       [](const Tx& m) { return m.commit_mode == 2; }},
      {"motion levels 1 and 4 merge to 3",
       [](Tx& a, Tx& b) { a.commit_mode = 1; b.commit_mode = 4; },
       [](const Tx& m) { return m.commit_mode == 3; }},
      {"motion levels 0 and 4 merge to 4",
       [](Tx& a, Tx& b) { a.commit_mode = 0; b.commit_mode = 4; },
       [](const Tx& m) { return m.commit_mode == 4; }},
      {"a tagged write then a clear leaves only the clear",
       [](Tx& a, Tx& b) {
         a.copy.emplace();
         a.copy_tag = 3;
         b.clipboard_clear = true;
       },
       [](const Tx& m) { return !m.copy && m.clipboard_clear; }},
      {"an untagged write survives a later clear",
       [](Tx& a, Tx& b) {
         a.copy.emplace();
         b.clipboard_clear = true;
       },
       [](const Tx& m) { return m.copy && m.clipboard_clear; }},
      {"a later write replaces with its tag",
       [](Tx& a, Tx& b) {
         a.copy.emplace();
         a.copy_tag = 3;
         b.copy.emplace();
       },
       [](const Tx& m) { return m.copy && m.copy_tag == veda::el::tx::NO_COPY_TAG; }},
  };
  for (const MergeRow& row : rows) {
    SCOPED_TRACE(row.field);
    Tx merged, earlier, later;
    row.fill(earlier, later);
    veda::runtime::input::action::merge(merged, earlier);
    veda::runtime::input::action::merge(merged, later);
    EXPECT_TRUE(row.holds(merged));
  }
}

}  // namespace dispatch_tests
