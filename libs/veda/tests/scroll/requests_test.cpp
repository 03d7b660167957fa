// The per-commit scroll pass on the fixture's manual clock: end requests, scroll requests,
// named targets and reveals.
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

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

}  // namespace
