// Scripted pointer sequences through the host's entry points: what each step queues, which
// handlers the next frame runs and what the event log says.
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pointer_tests {

namespace act = veda::runtime::input::action;
using veda::el::El;
using veda::el::Tx;
using veda::testkit::Harness;

struct Board {
  std::vector<std::string> calls;
  double repeat = 0;    // seconds the slider asks to repeat after; 0 none
  float carry = 0;      // what the slider leaves in the drag record at a move
  bool modal = false;   // a dismissing modal covers the lower half
  bool focusable = false;  // the button takes focus on press
  bool no_slider = false;
  bool wrap_slider = false;  // the slider sits inside an unkeyed wrapper
};

Board board_with(double repeat, float carry, bool modal, bool focusable) {
  Board b;
  b.repeat = repeat;
  b.carry = carry;
  b.modal = modal;
  b.focusable = focusable;
  return b;
}

El sized(float w, float h) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.visual.background = {0.2f, 0.2f, 0.2f, 1};
  return e;
}

const char* phase_name(veda::el::handlers::Phase p) {
  switch (p) {
    case veda::el::handlers::Phase::Down: return "Down";
    case veda::el::handlers::Phase::Move: return "Move";
    default: return "Up";
  }
}

// Rows at y 0, 40, 80 and 120, each 100 × 40: button, slider, pod, field (28 high).
El board_view(Board& b, veda::runtime::cx::CxCore&) {
  El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  El button = sized(100, 40).key("button");
  button.set_on_press_tx<Board>([](Board& s, Tx& tx) {
    s.calls.push_back("press button" + std::string(tx.pointer_button == 0 ? "" : " other"));
  });
  button = std::move(button).on_double_press_tx<Board>([](Board& s, Tx&) { s.calls.push_back("double button"); });
  if (b.focusable) button = std::move(button).focusable(true);
  root.push_child(std::move(button));

  El slider = sized(100, 40).key(b.no_slider ? "spacer" : "slider");
  slider = std::move(slider).on_drag<Board>([](Board& s, veda::el::handlers::Drag& d, Tx& tx) {
    std::string line = std::string("drag ") + phase_name(d.phase) + (d.cancelled ? " cancelled" : "") +
                       (tx.press_repeat_move ? " repeat" : "") + " held " + std::to_string(static_cast<int>(d.held));
    s.calls.push_back(line);
    if (d.phase == veda::el::handlers::Phase::Move) d.held = s.carry;
    if (s.repeat > 0) tx.press_repeat = s.repeat;
  });
  if (b.wrap_slider) {
    El wrapper;
    wrapper.push_child(std::move(slider));
    root.push_child(std::move(wrapper));
  } else {
    root.push_child(std::move(slider));
  }

  El pod = sized(100, 40).key("pod");
  pod.set_on_press_tx<Board>([](Board& s, Tx&) { s.calls.push_back("press pod"); });
  pod.handlers.deref_mut().press_on_down = true;
  root.push_child(std::move(pod));
  El field = veda::testkit::text_field("field", 100, 28);
  field.cold.deref_mut().input->on_edit = {};  // its editor lives in the test app, not in this board
  root.push_child(std::move(field));

  if (b.modal) {
    // Over everything, at the bottom: presses above it dismiss it.
    El shade = sized(100, 40).key("shade");
    shade.set_on_press_tx<Board>([](Board& s, Tx&) { s.calls.push_back("press shade"); });
    shade = std::move(shade).modal<Board>([](Board& s) { s.calls.push_back("dismiss"); }, true);
    root.push_child(std::move(shade));
  }
  return root;
}

veda::runtime::driver::RuntimeHooks<Board> board_hooks() {
  veda::runtime::driver::RuntimeHooks<Board> h;
  h.view = &board_view;
  return h;
}

std::string leaf(const std::string& path) {
  const auto at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// One queued action, as the tables name it.
std::string describe(const act::Action& a) {
  const std::string* path = a.path();
  const std::string where = path ? " " + leaf(*path) : "";
  switch (a.tag()) {
    case 2: return "Focus" + where;
    case 4: return "Dismiss" + where;
    case 5: return "PointerMove" + where;
    case 6: return "Hover" + where;
    case 7: return std::string("HoverChange") + (std::get<act::HoverChange>(a.v).hovered ? " in" : " out") + where;
    case 16: return "Press" + where;
    case 17: return "DoublePress" + where;
    case 22: {
      const auto& d = std::get<act::Drag>(a.v).drag;
      return std::string("Drag ") + phase_name(d.phase) + (d.cancelled ? " cancelled" : "") + where;
    }
    case 23: return "DragRepeat" + where;
    case 36: return "InputDrag" + where;
    case 38: return "Blur";
    default: return "tag " + std::to_string(a.tag()) + where;
  }
}

struct Fixture {
  explicit Fixture(Board board) : kit(std::move(board), board_hooks(), 400, 300) {
    kit.window_focus(true);
    kit.step();
    kit.core.frame.trace_channels.emplace();
  }
  // Runs one script step: p press, m move, r release, s frame, a advance, l leave, f focus loss.
  void run(char op, float x = 0, float y = 0) {
    const std::size_t before = kit.core.frame.actions.size();
    switch (op) {
      case 'p': kit.press(x, y); break;
      case 'm': kit.pointer_move(x, y); break;
      case 'r': kit.release(x, y); break;
      case 'a': kit.advance(x); break;
      case 'l': kit.leave(); break;
      case 'f': kit.window_focus(false); break;
      default: step(); return;
    }
    const auto& items = kit.core.frame.actions.items();
    for (std::size_t i = before; i < items.size(); ++i) {
      const auto& q = items[i];
      // Hover bookkeeping rides along with every move, and a lost window commits any open
      // composition; the tables follow the press.
      const auto tag = q.action.tag();
      if (tag == 5 || tag == 6 || tag == 7 || tag == 1 || tag == 0 || tag == 32) continue;
      queued.push_back(describe(q.action));
    }
  }
  void step() { kit.step(); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& l : kit.core.event_log)
      if (l.starts_with("press") || l.starts_with("double") || l.starts_with("drag")) {
        const auto space = l.rfind(' ');
        out.push_back(l.substr(0, space + 1) + leaf(l.substr(space + 1)));
      }
    return out;
  }
  Harness<Board> kit;
  std::vector<std::string> queued;
};

struct Op {
  char op;
  float x = 0;
  float y = 0;
};

struct Case {
  const char* name;
  Board board;
  std::vector<Op> script;
  std::vector<std::string> queued;    // in order, from every step before a frame
  std::vector<std::string> calls;     // handler calls of the frames
  std::vector<std::string> log;       // event-log lines
};

TEST(PointerSequences, PressMoveReleaseQueueTheActionsTheHandlersSee) {
  const double interval = 0.5;  // the kit's double-click interval
  const Case cases[] = {
      {"a release 4.0 points away on both axes still presses",
       {}, {{'p', 10, 10}, {'m', 14, 14}, {'r', 14, 14}, {'s'}},
       {"Press button"}, {"press button"}, {"press button"}},
      {"4.5 points on one axis is a drag: no press",
       {}, {{'p', 10, 10}, {'m', 14.5f, 10}, {'r', 14.5f, 10}, {'s'}},
       {}, {}, {}},
      {"released off the element: no press",
       {}, {{'p', 10, 10}, {'r', 300, 250}, {'s'}},
       {}, {}, {}},
      {"two quick presses: Press twice, DoublePress once",
       {}, {{'p', 10, 10}, {'r', 10, 10}, {'a', 0.1f}, {'p', 12, 12}, {'r', 12, 12}, {'s'}},
       {"Press button", "Press button", "DoublePress button"},
       {"press button", "press button", "double button"},
       {"press button", "press button", "double press button"}},
      {"a third quick press fires no second DoublePress",
       {}, {{'p', 10, 10}, {'r', 10, 10}, {'p', 10, 10}, {'r', 10, 10}, {'p', 10, 10}, {'r', 10, 10}, {'s'}},
       {"Press button", "Press button", "DoublePress button", "Press button"},
       {"press button", "press button", "double button", "press button"},
       {"press button", "press button", "double press button", "press button"}},
      {"a second press after the interval is no double press",
       {}, {{'p', 10, 10}, {'r', 10, 10}, {'a', static_cast<float>(interval) + 0.01f}, {'p', 10, 10}, {'r', 10, 10},
            {'s'}},
       {"Press button", "Press button"}, {"press button", "press button"}, {"press button", "press button"}},
      {"press-on-down presses at the press and not at the release",
       {}, {{'p', 10, 90}, {'s'}, {'r', 10, 90}, {'s'}},
       {"Press pod"}, {"press pod"}, {"press pod"}},
      {"a drag: Down, Move within 4 points, Move, Up, and no press",
       {}, {{'p', 10, 50}, {'m', 12, 50}, {'m', 40, 50}, {'r', 40, 50}, {'s'}},
       // The release moves the pointer to where it lets go first.
       {"Drag Down slider", "Drag Move slider", "Drag Move slider", "Drag Move slider", "Drag Up slider"},
       {"drag Down held 0", "drag Move held 0", "drag Move held 0", "drag Move held 0", "drag Up held 0"},
       {"drag Down slider", "drag Up slider"}},
      {"a carried 5.0 is seen at the next Move and 0.0 at the next Down",
       board_with(0, 5, false, false), {{'p', 10, 50}, {'m', 20, 50}, {'m', 30, 50}, {'r', 30, 50}, {'p', 10, 50}, {'r', 10, 50}, {'s'}},
       {"Drag Down slider", "Drag Move slider", "Drag Move slider", "Drag Move slider", "Drag Up slider",
        "Drag Down slider", "Drag Move slider", "Drag Up slider"},
       {"drag Down held 0", "drag Move held 0", "drag Move held 5", "drag Move held 5", "drag Up held 5",
        "drag Down held 0", "drag Move held 0", "drag Up held 5"},
       {"drag Down slider", "drag Up slider", "drag Down slider", "drag Up slider"}},
      {"focus loss mid-drag: a cancelled Up and no press",
       {}, {{'p', 10, 50}, {'m', 30, 50}, {'f'}, {'r', 30, 50}, {'s'}},
       {"Drag Down slider", "Drag Move slider", "Drag Up cancelled slider"},
       {"drag Down held 0", "drag Move held 0", "drag Up cancelled held 0"},
       {"drag Down slider", "drag Up slider"}},
      {"outside a dismissing modal only Dismiss",
       board_with(0, 0, true, false), {{'p', 10, 10}, {'r', 10, 10}, {'s'}},
       {"Dismiss shade"}, {"dismiss"}, {}},
      {"a press inside the modal presses",
       board_with(0, 0, true, false), {{'p', 10, 150}, {'r', 10, 150}, {'s'}},
       {"Blur", "Press shade"}, {"press shade"}, {"press shade"}},  // the modal's root held focus
      {"a press in a text input focuses it through its click queue",
       {}, {{'p', 10, 130}, {'r', 10, 130}, {'s'}},
       {"Focus field", "InputDrag field", "InputDrag field"}, {}, {}},
      {"a focusable button takes focus; empty space blurs it",
       board_with(0, 0, false, true), {{'p', 10, 10}, {'r', 10, 10}, {'s'}, {'p', 300, 250}, {'r', 300, 250}, {'s'}},
       {"Focus button", "Press button", "Blur"}, {"press button"}, {"press button"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.board);
    for (const Op& op : c.script) f.run(op.op, op.x, op.y);
    EXPECT_EQ(f.queued, c.queued);
    EXPECT_EQ(f.kit.app().calls, c.calls);
    EXPECT_EQ(f.log_lines(), c.log);
  }
}

TEST(PointerSequences, ClickRunsBreakBeyondFourPointsAndContinueAtTheIntervalsEnd) {
  struct Run {
    const char* name;
    float dx;
    double after;
    std::uint32_t clicks;
  };
  const Run runs[] = {
      {"4.0 points continues", 4.0f, 0.1, 2},
      {"4.01 points breaks", 4.01f, 0.1, 1},
      {"exactly at the interval's end continues", 0, 0.5, 2},
      {"after the interval breaks", 0, 0.51, 1},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    veda::runtime::input::press_run::PressRun run;
    EXPECT_EQ(run.press("/b", 1.0, 10, 10, 0.5), 1u);
    EXPECT_EQ(run.press("/b", 1.0 + r.after, 10 + r.dx, 10, 0.5), r.clicks);
  }
  veda::runtime::input::press_run::PressRun run;
  run.press("/a", 0, 0, 0, 0.5);
  EXPECT_EQ(run.press("/b", 0, 0, 0, 0.5), 1u);  // another element starts over
}

TEST(PointerSequences, APressRepeatEvery60MsGivesDragRepeatWhileHeldStill) {
  Fixture f(board_with(0.06, 0, false, false));
  f.run('p', 10, 50);
  f.step();  // Down asks for a repeat in 60 ms
  ASSERT_TRUE(f.kit.next_wake().has_value());
  EXPECT_NEAR(*f.kit.next_wake() - f.kit.now(), 0.06, 1e-9);
  f.kit.step(0.07);
  f.kit.step(0.07);
  f.run('r', 10, 50);
  f.step();
  const auto& calls = f.kit.app().calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "drag Down held 0");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "drag Move repeat held 0"), calls.end());
  EXPECT_EQ(calls.back(), "drag Up held 0");
  EXPECT_FALSE(f.kit.core.pointer.press_repeat.path.has_value());  // the release disarms it
}

TEST(PointerSequences, ACancelledDragReachesItsKeptHandlerAfterTheElementIsGone) {
  Fixture f(Board{});
  f.run('p', 10, 50);
  f.step();
  const std::string path = f.kit.node("slider")->path;
  ASSERT_TRUE(f.kit.core.cancel_drag_at(std::nullopt));
  ASSERT_EQ(f.kit.core.pointer.kept_drag_handlers.size(), 1u);
  // The element leaves before the cancelled Up runs: the kept handler still hears it, while
  // a Move for the gone element is dropped.
  auto held = f.kit.core.frame.actions.take();
  veda::el::handlers::Drag move;
  move.phase = veda::el::handlers::Phase::Move;
  f.kit.app().no_slider = true;
  f.kit.core.commit.rebuild = true;
  f.step();
  ASSERT_EQ(f.kit.node("slider"), nullptr);
  f.kit.core.frame.actions.push(act::Action{act::Drag{path, move, {}}});
  for (auto& q : held) f.kit.core.frame.actions.push(std::move(q.action));
  f.step();
  EXPECT_EQ(f.kit.app().calls, (std::vector<std::string>{"drag Down held 0", "drag Up cancelled held 0"}));
  EXPECT_TRUE(f.kit.core.pointer.kept_drag_handlers.empty());
}

// A commit that moves the pressed slider under a new parent keeps the press on it: the drag
// goes on with the slider at its new path. One that removes it ends the drag as cancelled.
TEST(PointerSequences, AHeldPressFollowsItsElementAcrossACommit) {
  struct Case {
    const char* name;
    void (*change)(Board&);
    bool kept;  // the drag goes on to its release
  };
  const Case cases[] = {
      {"wrapped", [](Board& b) { b.wrap_slider = true; }, true},
      {"removed", [](Board& b) { b.no_slider = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(Board{});
    f.run('p', 10, 50);
    f.step();
    const std::string before = f.kit.node("slider")->path;
    c.change(f.kit.app());
    f.kit.core.commit.rebuild = true;
    f.step();
    if (const auto* slider = f.kit.node("slider")) {
      ASSERT_NE(slider->path, before);
      const auto* held = f.kit.core.pointer.press.held();
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->path, slider->path);
    } else {
      EXPECT_EQ(f.kit.core.pointer.press.held(), nullptr);
    }
    f.run('m', 30, 50);
    f.step();
    f.run('r', 30, 50);
    f.step();
    const auto& calls = f.kit.app().calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "drag Down held 0");
    if (c.kept) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), "drag Move held 0"), calls.end());
      EXPECT_EQ(calls.back(), "drag Up held 0");
    } else {
      EXPECT_EQ(calls, (std::vector<std::string>{"drag Down held 0", "drag Up cancelled held 0"}));
    }
  }
}

// A text with links over its second and fourth words; its handlers note what they hear.
struct Linked {
  std::vector<std::string> calls;
  std::optional<veda::input::cursor::Named> cursor;  // the text's declared cursor
  bool selectable = false;
};
El linked_view(Linked& app, veda::runtime::cx::CxCore&) {
  El root;
  El t = veda::el::text("see docs and help here").absolute(10, 10);
  auto& cold = t.text.make_mut().cold.deref_mut();
  rivi_rodu::layout::span::Link docs;
  docs.id = "docs";
  docs.range = {4, 8};
  cold.links.push_back(docs);
  rivi_rodu::layout::span::Link help;
  help.id = "help";
  help.range = {13, 17};
  help.help = "Opens the help";
  cold.links.push_back(help);
  cold.on_link = veda::el::handlers::share<void(veda::States, const std::string&, Tx&)>(
      [](veda::States s, const std::string& target, Tx&) { s.as<Linked>().calls.push_back("link " + target); });
  cold.on_link_secondary =
      veda::el::handlers::share<void(veda::States, const std::string&, std::array<double, 2>, Tx&)>(
          [](veda::States s, const std::string& target, std::array<double, 2>, Tx&) {
            s.as<Linked>().calls.push_back("secondary " + target);
          });
  if (app.cursor) t = std::move(t).cursor(veda::input::cursor::Cursor{*app.cursor});
  if (app.selectable) t = std::move(t).selectable();
  root.push_child(std::move(t).key("line"));
  return root;
}

// The linked line's node and the window point over the middle of byte b.
struct LinkedLine {
  template <class App>
  explicit LinkedLine(Harness<App>& kit, std::string_view key = "line") {
    const auto* line = kit.node(key);
    EXPECT_TRUE(line);
    index = static_cast<std::size_t>(line - kit.core.tree.nodes.data());
    const auto& n = kit.core.tree.nodes[index];
    EXPECT_TRUE(n.text_layout && n.text_layout->whole());
    layout = &**n.text_layout->whole();
    s = kit.core.scale;
    left = n.rect[0] + n.padding[0];
    top = n.rect[1];
    y = n.rect[1] + n.padding[1] + layout->height() / s / 2;
  }
  float x_at(std::uint32_t b) const { return static_cast<float>(layout->caret(b, false, 0).x0) / s + left; }
  float mid(std::uint32_t b) const { return (x_at(b) + x_at(b + 1)) / 2; }
  std::size_t index = 0;
  const typeset::Layout* layout = nullptr;
  float s = 1, left = 0, top = 0, y = 0;
};

TEST(LinkAt, OnlyAPointOverTheLinkedWordFindsIt) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{}, std::move(hooks));
  kit.step();
  const LinkedLine l(kit);
  struct Case {
    const char* name;
    float x, y;
    std::optional<std::size_t> link;
  };
  const Case cases[] = {
      {"inside the linked word", l.mid(4), l.y, 0},
      {"on its last letter", l.mid(7), l.y, 0},
      {"on the word before", l.mid(1), l.y, std::nullopt},
      {"on the space after", l.mid(8), l.y, std::nullopt},
      {"on the second link", l.mid(14), l.y, 1},
      {"above the text", l.mid(4), l.top - 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit.core.link_at(l.index, c.x, c.y), c.link);
  }
}

// The hand shows over a link of a plain or a cursor-declaring text; a held press keeps the
// pressed text's cursor, and a selection drag over the link keeps the text's own.
TEST(LinkCursor, TheHandShowsOnlyOverTheLinkItself) {
  using veda::input::cursor::Cursor;
  using veda::input::cursor::Named;
  struct Case {
    const char* name;
    std::optional<Named> declared;
    std::uint32_t over;  // byte under the pointer
    Named shown;
  };
  const Case cases[] = {
      {"plain text, over the link", std::nullopt, 5, Named::Pointer},
      {"plain text, beside it", std::nullopt, 1, Named::Default},
      {"the second link", std::nullopt, 14, Named::Pointer},
      {"a crosshair text, over the link", Named::Crosshair, 5, Named::Pointer},
      {"a crosshair text, beside it", Named::Crosshair, 10, Named::Crosshair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::driver::RuntimeHooks<Linked> hooks;
    hooks.view = &linked_view;
    Harness<Linked> kit(Linked{{}, c.declared}, std::move(hooks));
    kit.step();
    const LinkedLine l(kit);
    kit.pointer_move(l.mid(c.over), l.y);
    kit.step();
    EXPECT_EQ(kit.core.cursor(), Cursor{c.shown});
  }
}

// A rich field whose editor holds a link: the hand over the link, the I-beam elsewhere in it.
struct LinkField {};
El link_field_view(LinkField&, veda::runtime::cx::CxCore&) {
  const auto edit = dudo_veru::TextEdit::from_html("<p>see <a href=\"https://docs.example\">docs</a> here</p>");
  El field = veda::el::input::text_input(edit, zevo_zovi::tok::TextStyle{}).absolute(10, 10);
  field.style.set_width(flexgrid::Dim::length(200));
  field.style.set_height(flexgrid::Dim::length(24));
  El root;
  root.push_child(std::move(field).key("field"));
  return root;
}

TEST(LinkCursor, ALinkInATextInputShowsTheHandAndTheRestTheIBeam) {
  using veda::input::cursor::Cursor;
  using veda::input::cursor::Named;
  struct Case {
    const char* name;
    std::uint32_t over;
    Named shown;
  };
  const Case cases[] = {{"over the link", 5, Named::Pointer}, {"before it", 1, Named::Text}, {"after it", 10, Named::Text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::driver::RuntimeHooks<LinkField> hooks;
    hooks.view = &link_field_view;
    Harness<LinkField> kit(LinkField{}, std::move(hooks));
    kit.step();
    const LinkedLine l(kit, "field");
    kit.pointer_move(l.mid(c.over), l.y);
    kit.step();
    EXPECT_EQ(kit.core.cursor(), Cursor{c.shown});
  }
}

TEST(LinkCursor, AHeldPressAndASelectionDragKeepTheirCursor) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{{}, std::nullopt, true}, std::move(hooks));
  kit.step();
  const LinkedLine l(kit);
  using veda::input::cursor::Cursor;
  using veda::input::cursor::Named;
  kit.pointer_move(l.mid(5), l.y);
  kit.press(l.mid(5), l.y);
  kit.step();
  EXPECT_EQ(kit.core.cursor(), Cursor{Named::Pointer});
  // Dragged off the text: the pressed text is still the cursor element, no link is under it.
  kit.pointer_move(l.mid(5), l.y + 100);
  kit.step();
  EXPECT_EQ(kit.core.cursor(), Cursor{Named::Default});
  kit.release(l.mid(5), l.y + 100);
  kit.step();
  // A selection drag from the plain word across the link shows no hand.
  kit.press(l.mid(1), l.y);
  kit.step();
  kit.pointer_move(l.mid(5), l.y);
  kit.step();
  ASSERT_EQ(kit.core.text_input.phase.tag(), 1);
  EXPECT_EQ(kit.core.cursor(), Cursor{Named::Default});
}

TEST(LinkPress, ARunsOnlyWhenPressAndReleaseMeetOnOneLink) {
  struct Case {
    const char* name;
    std::uint32_t press, release;  // bytes under the press and the release
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"press and release on one link", 5, 6, {"link docs"}},
      {"the second link", 14, 15, {"link help"}},
      {"press on one link, release on the other", 5, 14, {}},
      {"release off the link", 5, 10, {}},
      {"press beside the link, release on it", 1, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::driver::RuntimeHooks<Linked> hooks;
    hooks.view = &linked_view;
    Harness<Linked> kit(Linked{}, std::move(hooks));
    kit.window_focus(true);
    kit.step();
    kit.core.frame.trace_channels.emplace();
    const LinkedLine l(kit);
    kit.press(l.mid(c.press), l.y);
    kit.step();
    kit.release(l.mid(c.release), l.y);
    kit.step();
    kit.step();
    EXPECT_EQ(kit.app().calls, c.calls);
    std::vector<std::string> lines;
    for (const auto& line : kit.core.event_log)
      if (line.starts_with("link ")) lines.push_back(line);
    EXPECT_EQ(lines.size(), c.calls.size());
    if (!lines.empty()) {
      EXPECT_TRUE(lines[0].ends_with(c.calls[0].substr(5)));
    }
  }
}

TEST(LinkPress, QueuedLinkPressesReachTheirHandlersAndNothingElse) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{}, std::move(hooks));
  kit.step();
  const std::string path = kit.node("line")->path;
  kit.queue(act::Action{act::Link{path, 1, 0}});
  kit.queue(act::Action{act::Link{path, 2, 0}});          // past the last link
  kit.queue(act::Action{act::Link{"/gone", 0, 0}});       // no such element
  kit.queue(act::Action{act::LinkSecondary{path, 0, {3, 4}}});
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"link help", "secondary docs"}));
}

TEST(LinkStates, HoverAndPressFollowThePointer) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{}, std::move(hooks));
  kit.window_focus(true);
  kit.step();
  const LinkedLine l(kit);
  using veda::runtime::selection::links::LinkStates;
  const auto states = [&] { return kit.core.link_states(l.index); };
  kit.pointer_move(l.mid(1), l.y);
  kit.step();
  EXPECT_EQ(states(), LinkStates{});
  kit.pointer_move(l.mid(5), l.y);
  kit.step();
  EXPECT_EQ(states(), (LinkStates{true, 0, false, 0, false, 0}));
  kit.press(l.mid(5), l.y);
  EXPECT_EQ(states(), (LinkStates{true, 0, true, 0, false, 0}));
  // Held over the other link, the pressed one no longer shows pressed.
  kit.pointer_move(l.mid(14), l.y);
  EXPECT_EQ(states(), (LinkStates{true, 1, false, 0, false, 0}));
  kit.release(l.mid(14), l.y);
  EXPECT_EQ(states(), (LinkStates{true, 1, false, 0, false, 0}));
  // The focused link counts only while its element has focus.
  kit.core.text_input.focused_link = 1;
  EXPECT_FALSE(states().focused);
  kit.core.keyboard.focus.focus.focused = true;
  kit.core.keyboard.focus.focus.path = kit.node("line")->path;
  EXPECT_TRUE(states().focused);
  EXPECT_EQ(states().focused_link, 1u);
}

TEST(LinkHits, APlainTextTakesThePointerOnlyOverItsLinksAndShowsALinksHelpThere) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{}, std::move(hooks));
  kit.paint_hits = true;
  kit.window_focus(true);
  kit.step();
  const LinkedLine l(kit);
  const auto id = kit.core.tree.nodes[l.index].id;
  const auto& hit = kit.core.hit;
  std::vector<std::array<float, 4>> boxes;
  for (const auto& t : hit.targets)
    if (t.node == id) boxes.push_back(t.box);
  ASSERT_EQ(boxes.size(), 2u) << "one target per link box";
  EXPECT_LE(boxes[0][0], l.mid(4));
  EXPECT_GT(boxes[0][2], l.mid(7));
  EXPECT_LT(boxes[0][2], l.mid(9));
  ASSERT_EQ(hit.help_targets.size(), 1u) << "only the link with help";
  EXPECT_EQ(hit.help_targets[0].item_tag, 1u);
  EXPECT_EQ(hit.help_targets[0].item, 1u);
  EXPECT_EQ(kit.core.primary_target(l.mid(1), l.y), std::nullopt) << "beside the links the text takes nothing";
  // Resting on the link brings up its own tip.
  kit.pointer_move(l.mid(14), l.y);
  kit.step();
  kit.advance(0.6);
  kit.step();
  const auto* shown = std::get_if<veda::runtime::input::help::HelpState::Shown>(&kit.core.pointer.help.v);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->target.kind, veda::runtime::input::help::HelpTarget::Kind::Span);
  EXPECT_EQ(shown->target.span, 1u);
  // Its tip is anchored at the link, not at the whole line, and takes no placement of the line's.
  ASSERT_TRUE(kit.core.pointer.tip_drawn);
  const auto& tip = *kit.core.pointer.tip_drawn;
  EXPECT_NEAR(tip.anchor[0], l.x_at(13), 0.5f);
  EXPECT_NEAR(tip.anchor[2], l.x_at(17), 0.5f);
  EXPECT_EQ(tip.placement, 255);
}

TEST(LinkHits, AStyledTipGrowsInAndFadesOut) {
  veda::runtime::driver::RuntimeHooks<Linked> hooks;
  hooks.view = &linked_view;
  Harness<Linked> kit(Linked{}, std::move(hooks));
  kit.paint_hits = true;
  kit.window_focus(true);
  kit.step();
  veda::runtime::input::help::TipStyle style;
  style.fade_in = 0.2;
  style.fade_out = 0.2;
  style.start_growth = 0.9f;
  kit.core.pointer.tip_style = style;
  const LinkedLine l(kit);
  kit.pointer_move(l.mid(14), l.y);
  kit.step();
  kit.advance(0.6);
  kit.step();
  ASSERT_TRUE(kit.core.pointer.tip_drawn);
  kit.advance(0.1);
  kit.step();
  ASSERT_TRUE(kit.core.pointer.tip_drawn);
  const auto half = *kit.core.pointer.tip_drawn;
  EXPECT_GT(half.opacity, 0.1f);
  EXPECT_LT(half.opacity, 1.0f);
  EXPECT_GT(half.growth, 0.9f);
  EXPECT_LT(half.growth, 1.0f);
  kit.advance(0.2);
  kit.step();
  EXPECT_FLOAT_EQ(kit.core.pointer.tip_drawn->opacity, 1.0f);
  // Away from the link the tip fades, then is gone.
  kit.pointer_move(l.mid(1), l.top - 5);
  kit.step();
  EXPECT_FALSE(kit.core.pointer.tip_drawn);
  ASSERT_TRUE(kit.core.pointer.tip_fading);
  kit.advance(0.25);
  kit.step();
  EXPECT_FALSE(kit.core.pointer.tip_fading);
}

struct Helped {};
El helped_view(Helped&, veda::runtime::cx::CxCore&) {
  El root;
  root.push_child(sized(60, 20).key("save").absolute(10, 10).focusable(true).help("Save the file"));
  root.push_child(sized(60, 20).key("plain").absolute(10, 40).focusable(true));
  return root;
}

TEST(FocusTips, TheFocusedElementsHelpShowsWhileRingsShowAndTheTreeStylesTips) {
  namespace h = veda::runtime::input::help;
  struct Case {
    const char* name;
    const char* focused;
    bool rings;
    bool styled;
    bool pointer_inside;
    bool shown;
  };
  const Case cases[] = {
      {"rings, a style and help: shown at once", "save", true, true, false, true},
      {"the pointer over nothing changes nothing", "save", true, true, true, true},
      {"without rings", "save", false, true, false, false},
      {"without a tip style", "save", true, false, false, false},
      {"an element without help", "plain", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::driver::RuntimeHooks<Helped> hooks;
    hooks.view = &helped_view;
    Harness<Helped> kit(Helped{}, std::move(hooks));
    kit.paint_hits = true;
    kit.window_focus(true);
    kit.step();
    if (c.styled) kit.core.pointer.tip_style = h::TipStyle{};
    auto& focus = kit.core.keyboard.focus;
    focus.focus.focused = true;
    focus.focus.path = kit.node(c.focused)->path;
    focus.keyboard_visible = c.rings;
    if (c.pointer_inside) kit.pointer_move(150, 150);
    kit.step();
    const auto* shown = std::get_if<h::HelpState::Shown>(&kit.core.pointer.help.v);
    ASSERT_EQ(shown != nullptr, c.shown);
    if (shown) {
      EXPECT_EQ(shown->target.path, kit.node(c.focused)->path);
      EXPECT_TRUE(kit.core.pointer.tip_drawn) << "no delay: the tip is drawn in the same frame";
    }
  }
}

}  // namespace pointer_tests
