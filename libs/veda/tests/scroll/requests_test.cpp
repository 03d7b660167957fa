// The per-commit scroll pass on the fixture's manual clock: end requests, scroll requests,
// named targets and reveals.
#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <dudo_veru/text_edit.hpp>

#include <memory>
#include <string>
#include <variant>

namespace {

using veda::runtime::scroll::ScrollMode;
namespace el = veda::el;
namespace req = veda::runtime::scroll::requests;

// An area 200 high over `rows` rows of 20 points.
struct RequestApp {
  int rows = 120;
  std::uint8_t mode = 0;
  static el::El view(RequestApp& app, veda::runtime::cx::CxCore&) {
    el::El list;
    veda_layout::style::modify_cold(list.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    list.style.set_flex_shrink(0);
    for (int i = 0; i < app.rows; ++i) {
      el::El row;
      row.style.set_width(flexgrid::Dim::length(300));
      row.style.set_height(flexgrid::Dim::length(20));
      row.style.set_flex_shrink(0);
      list.push_child(std::move(row).key("row-" + std::to_string(i)));
    }
    el::El area;
    area.set_scroll(app.mode);
    veda_layout::style::modify_cold(area.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    area.style.set_width(flexgrid::Dim::length(300));
    area.style.set_height(flexgrid::Dim::length(200));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    el::El root;
    root.push_child(std::move(area).key("area"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<RequestApp> hooks() {
    veda::runtime::driver::RuntimeHooks<RequestApp> h;
    h.view = &RequestApp::view;
    return h;
  }
};

struct RequestKit {
  veda::testkit::Harness<RequestApp> kit;
  explicit RequestKit(std::uint8_t mode = 0) : kit(RequestApp{120, mode}, RequestApp::hooks()) {
    kit.step();
    kit.step();
  }
  veda::runtime::scroll::ScrollState& state() { return kit.core.scroll.states[kit.node("area")->id]; }
  el::Tx& pending() { return kit.core.frame.pending; }
  void settle() { kit.step_until_idle(300); }
};

TEST(EndRequests, RideTheLastTwoViewportsOrJump) {
  RequestKit rig;
  ASSERT_EQ(rig.state().max_y, 2200);
  rig.pending().ends.push_back(req::EndRequest{"list", 1});
  rig.kit.step();
  EXPECT_TRUE(std::holds_alternative<ScrollMode::Glide>(rig.state().mode.v));
  EXPECT_GE(rig.state().offset_y, 1800);  // from two viewports above the end, not from 0
  EXPECT_LT(rig.state().offset_y, 2200);
  rig.settle();
  EXPECT_EQ(rig.state().offset_y, 2200);
  EXPECT_EQ(rig.state().mode.tag(), 0);

  // Within half a point it jumps, and a sticking area pins.
  RequestKit stick(1);
  stick.state().mode.v = ScrollMode::Resting{};
  stick.state().offset_y = 2199.7;
  stick.pending().ends.push_back(req::EndRequest{"list", 1});
  stick.kit.step();
  EXPECT_EQ(stick.state().offset_y, 2200);
  EXPECT_EQ(stick.state().mode.tag(), 1);

  // Without animation the end is reached at once.
  RequestKit quick;
  quick.pending().ends.push_back(req::EndRequest{"list", 0});
  quick.kit.step();
  EXPECT_EQ(quick.state().offset_y, 2200);
  EXPECT_EQ(quick.state().mode.tag(), 0);
}

TEST(ScrollRequests, OffsetsAndNamedTargets) {
  using veda::runtime::scroll::offset::ScrollRequest;
  struct Case {
    const char* name;
    ScrollRequest request;
    double offset;
  };
  const Case cases[] = {
      {"instant offset", {"list", std::nullopt, 300, std::nullopt, 0}, 300},
      {"past the end", {"list", std::nullopt, 5000, std::nullopt, 0}, 2200},
      {"negative", {"list", std::nullopt, -50, std::nullopt, 0}, 0},
      {"animated", {"list", std::nullopt, 700, std::pair{0.3f, 0.0f}, 0}, 700},
      {"named top with margin", {"row-30", std::nullopt, 10, std::nullopt, 1}, 590},
      {"named centre", {"row-30", std::nullopt, std::nullopt, std::nullopt, 2}, 610},
      {"unknown target", {"nothing", std::nullopt, 300, std::nullopt, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestKit rig;
    rig.pending().scrolls.push_back(c.request);
    rig.kit.step();
    if (c.request.spring) {
      EXPECT_TRUE(std::holds_alternative<ScrollMode::Glide>(rig.state().mode.v));
      rig.settle();
    }
    EXPECT_NEAR(rig.state().offset_y, c.offset, 1e-6);
  }
}

TEST(Reveals, LeastDistanceOrCentred) {
  using veda::runtime::scroll::reveal::ScrollReveal;
  struct Case {
    const char* name;
    double start;
    ScrollReveal reveal;
    double offset;
  };
  const Case cases[] = {
      {"below the viewport", 0, {"row-30", std::nullopt, 0, 0}, 420},
      {"above the viewport", 1000, {"row-30", std::nullopt, 0, 0}, 600},
      {"already visible", 0, {"row-2", std::nullopt, 0, 0}, 0},
      {"centred near the top clamps", 300, {"row-1", std::nullopt, 1, 0}, 0},
      {"centred", 0, {"row-30", std::nullopt, 1, 0}, 510},
      {"animated", 0, {"row-60", std::nullopt, 0, 1}, 1020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestKit rig;
    rig.state().offset_y = c.start;
    rig.pending().reveals.push_back(c.reveal);
    rig.kit.step();
    if (c.reveal.option_b != 0) {
      EXPECT_TRUE(std::holds_alternative<ScrollMode::Glide>(rig.state().mode.v));
      EXPECT_GE(rig.state().offset_y, 1020 - 400);  // two viewports at most from its target
      rig.settle();
    }
    EXPECT_NEAR(rig.state().offset_y, c.offset, 1e-6);
  }
}

TEST(RequestStore, EventsHoldRetargetAndDropReveals) {
  using Kind = req::Event::Kind;
  const auto revealed = [](std::string target, double current, double next, bool hold, bool at_end) {
    req::Event e;
    e.kind = Kind::Revealed;
    e.target = std::move(target);
    e.scroller = "area";
    e.current = current;
    e.next = next;
    e.hold = hold;
    e.at_end = at_end;
    return e;
  };
  req::Requests r;
  // Half a point or more moves the offset; the first attempt holds the reveal.
  EXPECT_EQ(r.step(revealed("a", 0, 0.4, true, false)), std::nullopt);
  ASSERT_EQ(r.reveals.size(), 1u);
  EXPECT_EQ(r.step(revealed("a", 0, 0.5, false, true)), 0.5);
  ASSERT_EQ(r.reveals.size(), 1u);  // a later attempt only marks it at the end
  EXPECT_EQ(r.reveals[0].at_end, 1);
  // Only a reveal held at the end follows a new last row.
  req::Event retarget;
  retarget.kind = Kind::Retarget;
  retarget.scroller = "area";
  retarget.target = "row-9";
  r.reveals[0].scope = "list";
  r.step(retarget);
  EXPECT_EQ(r.reveals[0].target, "row-9");
  EXPECT_FALSE(r.reveals[0].scope);
  r.step(revealed("b", 0, 10, true, false));  // replaces the area's reveal
  r.step(retarget);
  EXPECT_EQ(r.reveals[0].target, "b");
  r.keeps.push_back({});
  req::Event drop;
  drop.kind = Kind::DropReveals;
  r.step(drop);
  EXPECT_TRUE(r.reveals.empty());
  EXPECT_EQ(r.keeps.size(), 1u);
  r.step(req::Event{});  // Clear
  EXPECT_TRUE(r.keeps.empty());
}

TEST(Reveals, AGlidingRevealIsHeldUntilItLands) {
  RequestKit rig;
  rig.pending().reveals.push_back({"row-60", std::nullopt, 0, 1});
  rig.kit.step();
  ASSERT_TRUE(std::holds_alternative<ScrollMode::Glide>(rig.state().mode.v));
  const auto& held = rig.kit.core.scroll.requests.reveals;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].target, "row-60");
  EXPECT_EQ(held[0].scroller, rig.kit.node("area")->path);
  EXPECT_TRUE(rig.kit.core.reveal_mounted(held[0]));
  rig.settle();
  EXPECT_NEAR(rig.state().offset_y, 1020, 1e-6);
  EXPECT_TRUE(rig.kit.core.scroll.requests.reveals.empty());  // finished once nothing moves

  // A target elsewhere, or gone, is not mounted in that area.
  req::Reveal other{"row-60", "elsewhere", std::nullopt, 0, 0};
  EXPECT_FALSE(rig.kit.core.reveal_mounted(other));
  other = {"row-999", rig.kit.node("area")->path, std::nullopt, 0, 0};
  EXPECT_FALSE(rig.kit.core.reveal_mounted(other));
}

}  // namespace

namespace {

// A field and a wrapped text far down an area 200 high.
struct FarApp {
  static el::El view(FarApp&, veda::runtime::cx::CxCore&) {
    el::El column;
    veda_layout::style::modify_cold(column.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    column.style.set_flex_shrink(0);
    const auto spacer = [] {
      el::El s;
      s.style.set_width(flexgrid::Dim::length(300));
      s.style.set_height(flexgrid::Dim::length(500));
      s.style.set_flex_shrink(0);
      return s;
    };
    column.push_child(spacer());
    el::El field;
    field.style.set_width(flexgrid::Dim::length(200));
    field.style.set_height(flexgrid::Dim::length(24));
    field.style.set_flex_shrink(0);
    auto spec = zevo_zovi::Boxed<el::input::InputSpec>::make();
    spec->single_line = true;
    spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(std::string_view("hello"));
    spec->edit->set_selection(5, 5);
    field.cold.deref_mut().input = std::move(spec);
    auto shown = el::text_spec::fresh();
    shown.make_mut().text = "hello";
    field.text = std::move(shown);
    field.role = 5;
    column.push_child(std::move(field).focusable(true).key("field"));
    column.push_child(spacer());
    el::El note = std::move(el::text("first line\nsecond line")).wrap().key("note");
    rivi_rodu::layout::span::TextHighlight named;
    named.range = {11, 22};
    named.name = "later";
    note.text.make_mut().cold.deref_mut().highlights.push_back(named);
    column.push_child(std::move(note));
    column.push_child(spacer());
    el::El area;
    area.set_scroll(0);
    veda_layout::style::modify_cold(area.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    area.style.set_width(flexgrid::Dim::length(300));
    area.style.set_height(flexgrid::Dim::length(200));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(column).key("column"));
    el::El root;
    root.push_child(std::move(area).key("area"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<FarApp> hooks() {
    veda::runtime::driver::RuntimeHooks<FarApp> h;
    h.view = &FarApp::view;
    return h;
  }
};

struct FarKit {
  veda::testkit::Harness<FarApp> kit{FarApp{}, FarApp::hooks()};
  FarKit() {
    kit.window_focus(true);
    kit.step();
    kit.step();
  }
  veda::runtime::scroll::ScrollState& state() { return kit.core.scroll.states[kit.node("area")->id]; }
};

TEST(CaretFollowing, AFocusedFieldFarDownIsScrolledIntoView) {
  FarKit k;
  ASSERT_EQ(k.state().offset_y, 0);
  auto& focus = k.kit.core.keyboard.focus.focus;
  focus.focused = true;
  focus.path = k.kit.node("field")->path;
  k.kit.step();
  const auto i = static_cast<std::size_t>(k.kit.node("field") - k.kit.core.tree.nodes.data());
  const auto caret = k.kit.core.caret_rect(i);
  ASSERT_TRUE(caret);
  const float top = k.kit.node("area")->rect[1];
  // The caret's bottom meets the viewport's bottom: the least move.
  EXPECT_GT(k.state().offset_y, 300);
  EXPECT_NEAR((*caret)[1] + (*caret)[3] - top, 200, 0.5);
  // A caret already shown moves nothing.
  const double offset = k.state().offset_y;
  k.kit.step();
  EXPECT_EQ(k.state().offset_y, offset);
}

TEST(ScrollRequests, ANamedMarkIsATarget) {
  FarKit k;
  const auto* note = k.kit.node("note");
  ASSERT_NE(note, nullptr);
  // A mark over the second line.
  auto marks = std::make_shared<std::vector<veda::runtime::commit::TextMark>>();
  marks->push_back({"second", note->path, {11, 22}});
  k.kit.core.commit.outputs.marks = marks;
  const auto found = k.kit.core.highlight_target("second");
  ASSERT_TRUE(found);
  EXPECT_GT(found->second[1], note->rect[1] + 1);  // below the element's first line
  const auto offset = k.kit.core.anchor_offset("second", 1, 0);
  ASSERT_TRUE(offset);
  EXPECT_NEAR(offset->second, found->second[1] - k.kit.node("area")->rect[1], 1e-3);
  EXPECT_FALSE(k.kit.core.highlight_target("note/first"));
  EXPECT_TRUE(k.kit.core.highlight_target("note/second"));
}

// A text's named highlight is a target by its name, without anyone listing it by hand: a
// scroll request to it brings its line to the top of the area.
TEST(ScrollRequests, ATextsNamedHighlightIsATarget) {
  FarKit k;
  ASSERT_TRUE(k.kit.core.commit.outputs.marks);
  const auto found = k.kit.core.highlight_target("later");
  ASSERT_TRUE(found);
  EXPECT_GT(found->second[1], k.kit.node("note")->rect[1] + 1);  // on the second line
  EXPECT_TRUE(k.kit.core.highlight_target("note/later"));
  EXPECT_FALSE(k.kit.core.highlight_target("field/later"));
  k.kit.core.frame.pending.scrolls.push_back({"later", std::nullopt, 0, std::nullopt, 1});
  k.kit.step();
  EXPECT_GT(k.state().offset_y, 0);
  EXPECT_NEAR(k.state().offset_y, found->second[1] - k.kit.node("area")->rect[1], 1e-3);
}

}  // namespace
