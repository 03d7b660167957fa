// The paint build through the fixture: boxes, clips, layers, rings, gradients, the frame's
// end, the clear colour and the exit mask.
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/paint/build.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/host/window/surface/presented.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_layout/style.hpp>
#include <flexgrid/style.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/transition.hpp>

#include <rivi_rodu/text_system.hpp>
#include <veda_media/native_surface.hpp>
#include <veda_media/video/video.hpp>
#include <platform/media/av.hpp>

#include "sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>

namespace {

using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;
using veda::testkit::Harness;
using Lanes = std::array<float, 4>;

using paint_sheet::Sheet;
using paint_sheet::sheet_hooks;

// A harness that can also paint once outside a frame step.
struct Painter : Harness<Sheet> {
  Painter(std::function<El()> make, float w, float h, float scale)
      : Harness<Sheet>(Sheet{std::move(make)}, sheet_hooks(), w, h, scale) {}
  bool build_now() {
    auto driver = app_driver();
    return core.build(*driver);
  }
};

using paint_sheet::at;

// One view painted twice, with keep off and with keep on: whatever keep copies must paint
// what the full paint does.
struct KeepOffAndOn {
  Painter off, on;
  explicit KeepOffAndOn(const std::function<El()>& view) : off(view, 300, 300, 2), on(view, 300, 300, 2) {
    off.core.paint.keep.disabled_override = true;
    on.core.paint.keep.disabled_override = false;
  }
};

El root_of(std::vector<El> children) {
  El root;
  for (auto& c : children) root.push_child(std::move(c));
  return root;
}

// A column of twenty 100 × 24 rows, taller than the scroll areas the keep tests put it in.
El twenty_rows() {
  El list;
  veda_layout::style::modify_cold(list.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  list.style.set_flex_shrink(0);
  for (int i = 0; i < 20; ++i) {
    El row = El().key("row-" + std::to_string(i));
    row.visual.background = {i % 2 ? 0.9f : 1.f, 0.97f, 0.98f, 1};
    row.style.set_width(flexgrid::Dim::length(100));
    row.style.set_height(flexgrid::Dim::length(24));
    row.style.set_flex_shrink(0);
    list.push_child(std::move(row));
  }
  return list;
}

struct Painted {
  std::unique_ptr<Painter> kit;
  // `glyphs`: a text system whose faces draw, where the kit's fixed face draws none.
  explicit Painted(std::function<El()> make, float scale = 1, float w = 300, float h = 300, bool glyphs = false)
      : kit(std::make_unique<Painter>(std::move(make), w, h, scale)) {
    if (glyphs)
      kit->core.text =
          veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit->step();
    kit->step();
  }
  std::size_t index(std::string_view key) const {
    return static_cast<std::size_t>(kit->node(key) - kit->core.tree.nodes.data());
  }
  const std::vector<Instance>& list() const { return kit->core.instances; }
  std::vector<Instance> of_kind(Kind k) const {
    std::vector<Instance> out;
    for (const auto& i : list())
      if (i.kind() == k) out.push_back(i);
    return out;
  }
  // The node's drawn box in points (x, y, width, height), within half a point.
  void expect_drawn(std::string_view key, const Lanes& want) const {
    SCOPED_TRACE(key);
    const auto& d = kit->core.paint.drawn[index(key)];
    EXPECT_NEAR(d.x, want[0], 0.5f);
    EXPECT_NEAR(d.y, want[1], 0.5f);
    EXPECT_NEAR(d.width, want[2], 0.5f);
    EXPECT_NEAR(d.height, want[3], 0.5f);
  }
  // The records whose rect starts at (x, y) in device pixels.
  std::vector<Instance> at(float x, float y) const {
    std::vector<Instance> out;
    for (const auto& i : list())
      if (i.rect[0] == x && i.rect[1] == y) out.push_back(i);
    return out;
  }
};

TEST(PaintBuild, BorderWidthsAreWholeDevicePixels) {
  struct Case {
    float points;
    float pixels;
  };
  const Case cases[] = {{0.3f, 1}, {1.2f, 2}, {1.5f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    Painted p([&] {
      El card = at(10, 10, 50, 30).border({1, 1, 1, 1}, c.points);
      card.visual.background = {0.2f, 0.2f, 0.2f, 1};
      return root_of({std::move(card)});
    }, 2);
    const auto boxes = p.at(20, 20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].params[0], c.pixels);
    EXPECT_EQ(boxes[0].rect, (Lanes{20, 20, 100, 60}));
  }
}

TEST(PaintBuild, BoxForms) {
  struct Case {
    const char* name;
    std::function<El()> card;
    std::vector<float> kinds;  // of the records at the card's corner
  };
  const auto plain = [] { return at(10, 10, 150, 150); };
  const Case cases[] = {
      {"fill and solid border in one record",
       [&] { El e = plain().border({1, 0, 0, 1}, 2); e.visual.background = {0, 0, 1, 1}; return e; }, {0}},
      {"a transparent box with a solid border is a ring of bands",
       [&] { return plain().border({1, 0, 0, 1}, 2); }, {0, 0, 0, 0}},
      {"per-side widths: one record with a transparent fill",
       [&] { return plain().border_sides(1, 2, 3, 4, {1, 0, 0, 1}); }, {0}},
      {"a bottom colour: a vertical gradient border",
       [&] { return plain().border_gradient({1, 0, 0, 1}, {1, 0, 0, 1}, 2); }, {4}},
      {"dashed: the fill carries no border, the dash comes last",
       [&] {
         El e = plain().border({1, 1, 1, 1}, 2).border_dash(4, 2);
         e.visual.background = {0, 0, 1, 1};
         return e;
       },
       {0, 10}},
      {"a faint fill draws nothing", [&] { El e = plain(); e.visual.background = {1, 1, 1, 0.0004f}; return e; },
       {}},
      {"bordered box with an inset shadow: fill, shadow, border",
       [&] {
         El e = plain().border({1, 1, 1, 1}, 2).box_shadow({0, 2, 4, 0, {0, 0, 0, 0.5f}, true});
         e.visual.background = {0, 0, 1, 1};
         return e;
       },
       {0, 3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] { return root_of({c.card()}); });
    std::vector<float> kinds;
    for (const auto& i : p.list()) kinds.push_back(i.params[1]);
    EXPECT_EQ(kinds, c.kinds);
  }
  // The inset shadow lies inside the border, between the fill and the border bands.
  Painted inset([&] { return root_of({cases[6].card()}); });
  const auto shadows = inset.of_kind(Kind::InsetShadow);
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0].rect, (Lanes{12, 12, 146, 146}));
  EXPECT_EQ(inset.list()[1].kind(), Kind::InsetShadow);
}

TEST(PaintBuild, HoverTintAndMaterialFallback) {
  Painted p([] {
    El e = at(10, 10, 40, 40).hover({0, 0, 0, 0.1f});
    e.visual.background = {1, 1, 1, 1};
    return root_of({std::move(e).key("hovered")});
  });
  const auto* n = p.kit->node("hovered");
  ASSERT_NE(n, nullptr);
  p.kit->core.scene.set(n->id, 73, 1, 0.5f);
  p.kit->build_now();
  const auto boxes = p.at(10, 10);
  ASSERT_EQ(boxes.size(), 1u);
  // (0, 0, 0, 0.05) over white.
  EXPECT_NEAR(boxes[0].fill[0], 0.95f, 1e-6f);
  EXPECT_NEAR(boxes[0].fill[3], 1.0f, 1e-6f);

  Painted m([] {
    El e = at(10, 10, 40, 40);
    e.visual.cold.deref_mut().material = 0;
    return root_of({std::move(e)});
  });
  const auto fallback = m.at(10, 10);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_FLOAT_EQ(fallback[0].fill[3], 0.94f);
  EXPECT_FLOAT_EQ(fallback[0].fill[0], 0.16f * 0.94f);  // dark appearance
}

TEST(PaintBuild, GroupOpacityFollowsHoverAndFocusInside) {
  struct Case {
    const char* focused;  // the key of the focused element, or none
    float alpha;          // of the leaf as drawn: its layer's alpha times its own
  };
  // "b/c" lies under "b"; "bc" only shares its start.
  const Case cases[] = {{nullptr, 0.4f}, {"c", 1.0f}, {"bc", 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focused ? c.focused : "none");
    Painted p([] {
      El leaf = at(0, 0, 10, 10).key("c");
      leaf.visual.background = {1, 1, 1, 1};
      El group = at(10, 10, 40, 40).group_opacity(0.4f, 1.0f).key("b");
      group.push_child(std::move(leaf));
      El other = at(100, 10, 10, 10).key("bc");
      return root_of({std::move(group), std::move(other)});
    });
    if (c.focused) {
      auto& f = p.kit->core.keyboard.focus;
      f.focus.focused = true;
      f.focus.path = p.kit->node(c.focused)->path;
      f.keyboard_visible = true;
    }
    p.kit->build_now();
    const auto leaf = p.at(10, 10);
    ASSERT_FALSE(leaf.empty());
    float alpha = leaf.back().fill[3];
    for (const auto& i : leaf)
      if (i.kind() == Kind::Layer) alpha *= i.fill[3];
    EXPECT_NEAR(alpha, c.alpha, 1e-6f);
  }
}

// The looks that input decides and paint shows: a badge hovered alone, two cards sharing one
// hover, a row hovered while focus shows inside it (its dimmed badge lights up), and a tile whose
// press amount animates without a press colour.
TEST(PaintBuild, InteractionLooksReachThePaint) {
  const auto make = [] {
    const auto lit = [](El e) {
      e = std::move(e).hover({0, 0, 0, 0.5f});
      e.visual.background = {1, 1, 1, 1};
      return e;
    };
    El row = lit(at(10, 10, 200, 40)).key("row");
    El badge = lit(at(10, 10, 30, 20)).key("badge");
    badge.visual.box_mut().hover_alone = true;
    row.push_child(std::move(badge));
    std::vector<El> top;
    top.push_back(std::move(row));
    for (const auto& [key, x] : {std::pair{"left", 10.0f}, std::pair{"right", 110.0f}}) {
      El card = lit(at(x, 70, 80, 40)).key(key);
      card.visual.box_mut().hover_share = "pair";
      top.push_back(std::move(card));
    }
    El focus_row = at(10, 130, 200, 40).key("focus-row");
    focus_row.visual.box_mut().hover_with_focus = true;
    focus_row.push_child(at(10, 10, 20, 20).key("inside").focusable(true));
    El dim = at(100, 10, 20, 20).group_opacity(0.4f, 1.0f).key("dim");
    dim.visual.background = {1, 1, 1, 1};
    focus_row.push_child(std::move(dim));
    top.push_back(std::move(focus_row));
    El tile = at(10, 190, 60, 60).key("tile");
    tile.visual.background = {1, 1, 1, 1};
    tile.visual.box_mut().press_visual = true;
    tile.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
    top.push_back(std::move(tile));
    return root_of(std::move(top));
  };
  enum class Act { Move, Press, Focus, FocusNoRing };
  struct Case {
    const char* name;
    Act act;
    float x, y;
    std::vector<std::pair<Lanes, float>> red;  // box corner in pixels → drawn red (white, or half tinted)
    float dim_alpha;
    float tile_press;
  };
  const Lanes row{10, 10}, badge{20, 20}, left{10, 70}, right{110, 70}, tile{10, 190};
  const Case cases[] = {
      {"over the row", Act::Move, 150, 25, {{row, 0.5f}, {badge, 1}, {right, 1}}, 0.4f, 0},
      {"over the badge: hovered alone", Act::Move, 30, 30, {{row, 1}, {badge, 0.5f}}, 0.4f, 0},
      {"over one card: its partner lights too", Act::Move, 30, 90, {{left, 0.5f}, {right, 0.5f}, {row, 1}}, 0.4f, 0},
      {"focus shown inside the row", Act::Focus, 0, 0, {{row, 1}}, 1, 0},
      {"focus inside the row without the ring", Act::FocusNoRing, 0, 0, {{row, 1}}, 0.4f, 0},
      {"pressing a press-visual tile: no tint, the amount animates", Act::Press, 40, 220, {{tile, 1}}, 0.4f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p(make);
    Painter& kit = *p.kit;
    kit.window_focus(true);
    kit.step();
    switch (c.act) {
      case Act::Move: kit.pointer_move(c.x, c.y); break;
      case Act::Press:
        kit.pointer_move(c.x, c.y);
        kit.press(c.x, c.y);
        break;
      case Act::Focus:
      case Act::FocusNoRing: {
        veda::runtime::driver::AppRefMut<Sheet> driver(kit.app(), kit.runtime().hooks);
        kit.core.set_focus_entry(driver, kit.node("inside")->path, c.act == Act::Focus, false, false);
        break;
      }
    }
    for (int k = 0; k < 60; ++k) kit.step();
    kit.build_now();
    for (const auto& [corner, want] : c.red) {
      SCOPED_TRACE(testing::Message() << corner[0] << ", " << corner[1]);
      const auto boxes = p.at(corner[0], corner[1]);
      ASSERT_FALSE(boxes.empty());
      EXPECT_NEAR(boxes.front().fill[0], want, 1e-5f);
    }
    const auto dim = p.at(110, 140);
    ASSERT_FALSE(dim.empty());
    float alpha = dim.back().fill[3];
    for (const auto& i : dim)
      if (i.kind() == Kind::Layer) alpha *= i.fill[3];
    EXPECT_NEAR(alpha, c.dim_alpha, 1e-5f);
    const auto& ip = kit.core.paint.tables.inherited[p.index("tile")];
    EXPECT_TRUE(ip.press_present);
    EXPECT_NEAR(ip.press, c.tile_press, 1e-3f);
  }
}

TEST(PaintBuild, LayersOpenForTranslucentGroupsAndClose) {
  Painted p([] {
    El child = at(0, 0, 10, 10);
    child.visual.background = {1, 1, 1, 1};
    El group = at(10, 10, 40, 40);
    group.visual.opacity = 0.5f;
    group.visual.background = {1, 0, 0, 1};
    group.push_child(std::move(child));
    El leaf = at(100, 10, 20, 20);
    leaf.visual.opacity = 0.5f;
    leaf.visual.background = {0, 1, 0, 1};
    El blurred = at(150, 10, 20, 20);
    blurred.visual.background = {0, 0, 1, 1};
    blurred.visual.cold.deref_mut().blur = 100;
    blurred.visual.cold.deref_mut().blur_kind = 0;
    return root_of({std::move(group), std::move(leaf), std::move(blurred)});
  });
  EXPECT_EQ(veda::testkit::check_layers(p.list()), std::nullopt);
  const auto openers = p.of_kind(Kind::Layer);
  ASSERT_EQ(openers.size(), 2u);  // the group and the blurred box; the leaf carries its alpha
  EXPECT_FLOAT_EQ(openers[0].fill[3], 0.5f);
  EXPECT_FLOAT_EQ(openers[1].params[2], 64);  // blur 100 at scale 1
  const auto leaf = p.at(100, 10);
  ASSERT_EQ(leaf.size(), 1u);
  EXPECT_FLOAT_EQ(leaf[0].fill[3], 0.5f);
  EXPECT_EQ(p.of_kind(Kind::LayerEnd).size(), 2u);
}

TEST(PaintBuild, EffectSlotAndTheFifthBackdropBlur) {
  Painted p([] {
    std::vector<El> cards;
    for (int k = 0; k < 5; ++k) cards.push_back(at(10 + 30 * k, 10, 20, 20).backdrop_blur(8));
    El fx = at(10, 100, 20, 20);
    fx.visual.opacity = 0.4f;
    fx.visual.cold.deref_mut().effect.kind = 0;
    cards.push_back(std::move(fx));
    return root_of(std::move(cards));
  });
  EXPECT_EQ(p.of_kind(Kind::BackdropBlur).size(), 4u);
  const auto effects = p.of_kind(Kind::Effect);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].fade, (std::array<std::uint32_t, 4>{}));
  // At 0.4 the slot is wrapped: opener, slot, scope end.
  const auto& l = p.list();
  const auto slot = std::find_if(l.begin(), l.end(), [](const Instance& i) { return i.kind() == Kind::Effect; });
  ASSERT_TRUE(slot != l.begin() && slot + 1 != l.end());
  EXPECT_EQ((slot - 1)->kind(), Kind::Layer);
  EXPECT_FLOAT_EQ((slot - 1)->fill[3], 0.4f);
  EXPECT_EQ((slot + 1)->kind(), Kind::LayerEnd);
}

TEST(PaintBuild, RoundedClipsOpenAScopeOnlyWhenBothTouchCorners) {
  struct Case {
    const char* name;
    float inset;   // of the inner clip in the outer one
    float radius;  // of the outer clip; negative is continuous
    std::size_t scopes;
  };
  const Case cases[] = {
      {"inner clear of the outer corners", 20, 8, 0},
      {"both touch corners", 0, 8, 1},
      // A continuous 10 reaches 15.29 px along each edge: 15 px in is not clear of it.
      {"continuous corner reaches further", 15, -10, 1},
      {"clear of a continuous corner", 16, -10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El leaf = at(0, 0, 200, 200);
      leaf.visual.background = {1, 1, 1, 1};
      El inner = at(c.inset, c.inset, 100 - 2 * c.inset, 100 - 2 * c.inset).clip_rounded(6).radius(6);
      inner.push_child(std::move(leaf));
      El outer = at(10, 10, 100, 100).clip_rounded(std::fabs(c.radius)).radius(c.radius);
      outer.push_child(std::move(inner));
      return root_of({std::move(outer)});
    });
    EXPECT_EQ(p.of_kind(Kind::Layer).size(), c.scopes);
    EXPECT_EQ(veda::testkit::check_layers(p.list()), std::nullopt);
    // The leaf carries the inner clip's radii.
    const auto& last = p.list()[p.list().size() - 1 - c.scopes];
    EXPECT_NE(last.fade[3], 0u);
  }
}

TEST(PaintBuild, RingsFollowTheCornersOutwards) {
  Painted p([] {
    El e = at(10, 10, 40, 20).corners(8, 0, 8, 0).outline({1, 1, 1, 1}, 2, 1);
    e.visual.background = {0, 0, 0, 1};
    return root_of({std::move(e)});
  });
  const auto rings = p.at(7, 7);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].radii, (Lanes{11, 0, 11, 0}));
  EXPECT_EQ(rings[0].rect, (Lanes{7, 7, 46, 26}));
  EXPECT_FLOAT_EQ(rings[0].params[0], 2);
  EXPECT_EQ(rings[0].fill, (Lanes{}));

  Painted none([] { return root_of({at(10, 10, 40, 20).outline({1, 1, 1, 1}, 0, 1)}); });
  EXPECT_TRUE(none.list().empty());

  // The window ring on the focused element.
  Painted focused([] { return root_of({at(10, 10, 40, 20).focusable(true).key("f")}); });
  auto& f = focused.kit->core.keyboard.focus;
  f.focus.focused = true;
  f.focus.path = focused.kit->node("f")->path;
  f.keyboard_visible = true;
  focused.kit->build_now();
  const auto window_ring = focused.at(7, 7);
  ASSERT_EQ(window_ring.size(), 1u);
  EXPECT_FLOAT_EQ(window_ring[0].params[0], 3);
}

TEST(PaintBuild, StopGradientsMarkTheirInteriorBoundariesOpen) {
  struct Case {
    std::vector<std::pair<float, zevo_zovi::Color>> stops;
    std::vector<std::pair<float, float>> marks;  // t0, t1 per segment
  };
  const zevo_zovi::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  const Case cases[] = {
      {{{0, red}, {1, blue}}, {{0, 1}}},
      {{{0, red}, {0.5f, green}, {1, blue}}, {{0, 2.5f}, {2.5f, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stops.size());
    for (const bool radial : {false, true}) {
      Painted p([&] {
        El e = at(10, 10, 100, 60);
        e = radial ? std::move(e).radial_gradient(0.5f, 0.5f, 40, 20, c.stops)
                   : std::move(e).linear_gradient(1.5707964f, c.stops);
        return root_of({std::move(e)});
      });
      const auto segments = p.of_kind(Kind::StopSegment);
      ASSERT_EQ(segments.size(), c.marks.size());
      for (std::size_t k = 0; k < segments.size(); ++k) {
        EXPECT_FLOAT_EQ(segments[k].params[0], c.marks[k].first);
        EXPECT_FLOAT_EQ(segments[k].params[3], c.marks[k].second);
      }
      if (!radial && !segments.empty()) {
        EXPECT_NEAR(segments[0].uv[0], 1.0f / 100, 1e-6f);  // π/2: left to right
        EXPECT_NEAR(segments[0].uv[1], 0, 1e-6f);
      }
    }
  }
}

TEST(PaintBuild, HairlinesAreDrawnThinner) {
  struct Case {
    float device_thickness;
    float drawn;
    float top;
    float alpha;
  };
  const Case cases[] = {{2, 1, 10.5f, 1}, {3, 1.5f, 10.75f, 1}, {1, 1, 10, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_thickness);
    Painted p([&] {
      El line = at(10, 10, 100, c.device_thickness);
      line.visual.background = {1, 1, 1, 1};
      line.visual.cold.deref_mut().hairline = true;
      return root_of({std::move(line)});
    });
    ASSERT_EQ(p.list().size(), 1u);
    EXPECT_FLOAT_EQ(p.list()[0].rect[1], c.top);
    EXPECT_FLOAT_EQ(p.list()[0].rect[3], c.drawn);
    EXPECT_FLOAT_EQ(p.list()[0].fill[3], c.alpha);
  }
}

TEST(PaintBuild, FrameEndOnAnEmptyTreeAndSpringIds) {
  Painted p([] {
    El e = at(10, 10, 40, 40);
    e.visual.background = {1, 1, 1, 1};
    return root_of({std::move(e)});
  });
  auto& core = p.kit->core;
  core.paint.gpu_springs = true;
  p.kit->build_now();
  EXPECT_EQ(core.paint.spring_ids.size(), core.instances.size());
  EXPECT_EQ(core.paint.painted_ids.size(), core.tree.nodes.size());
  core.tree.nodes.clear();
  core.tree.index.rebuild(core.tree.nodes);
  EXPECT_FALSE(p.kit->build_now());
  EXPECT_TRUE(core.instances.empty());
  EXPECT_TRUE(core.paint.painted_ids.empty());
  EXPECT_FALSE(core.paint.step_period);
  EXPECT_EQ(core.paint.video_signature, 0u);
  EXPECT_TRUE(core.paint.painted);
  EXPECT_EQ(core.clear_color(), (Lanes{0, 0, 0, 1}));
}

TEST(PaintBuild, RowsMountedOutOfSightEnterAtOnce) {
  // Ten rows of 30 pt mount in sight and start entering; then the window is 60 pt high: two
  // rows stay in sight, eight lie below it when the paint looks at the list's new keys.
  auto mounted = std::make_shared<bool>(false);
  Painter kit([mounted] {
    El list = at(0, 0, 100, 300).key("list");
    if (*mounted)
      for (int k = 0; k < 10; ++k) {
        dovu_diradi::transition::Transition fade;
        fade.enter.opacity = 0;
        fade.enter_spring = {0.4f, 0};
        El row = at(0, 30.0f * k, 100, 30).key(std::to_string(k)).transition(fade);
        row.visual.background = {1, 1, 1, 1};
        list.push_child(std::move(row));
      }
    return root_of({std::move(list)});
  }, 100, 300, 1);
  kit.step();
  kit.step();
  *mounted = true;
  kit.handle().update([](Sheet&, veda::el::Tx&) {});
  kit.pump();
  kit.step();
  auto& core = kit.core;
  const std::string list_path = kit.node("list")->path;
  using Kind = dovu_diradi::scene::Phase::Kind;
  const auto phase = [&](int k) { return core.scene.phase(kit.node(std::to_string(k))->id)->kind; };
  for (int k = 0; k < 10; ++k) ASSERT_EQ(phase(k), Kind::Entering) << k;
  core.viewport[1] = 60;
  auto& keys = core.commit.virtual_lists[list_path].mounted_keys;
  for (int k = 0; k < 10; ++k) keys.insert(std::to_string(k));
  kit.build_now();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(phase(k), k < 2 ? Kind::Entering : Kind::Present) << k;
  EXPECT_TRUE(core.commit.virtual_lists[list_path].mounted_keys.empty());
}

TEST(PaintBuild, ClearColourIsTheRootFillOpaque) {
  Painted p([] {
    El root;
    root.visual.background = {0.2f, 0.4f, 0.6f, 0.5f};
    return root;
  });
  auto& core = p.kit->core;
  EXPECT_EQ(core.clear_color(), (Lanes{0.2f, 0.4f, 0.6f, 1}));
  // A running fill animation is what the surface clears to.
  const auto id = core.tree.nodes[0].id;
  core.scene.set(id, 64, 5, zevo_zovi::Color{1, 1, 1, 1});
  const Lanes animated = core.clear_color();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(animated[k], 1.0f, 1e-3f);  // the track's colour space rounds
  EXPECT_EQ(animated[3], 1.0f);
  core.transparent = true;
  EXPECT_EQ(core.clear_color(), (Lanes{0, 0, 0, 0}));
}

TEST(PaintBuild, ExitMaskAnswersForLeavingAncestorsBeforeAndAfterItsRebuild) {
  Painted p([] {
    El grandchild = at(0, 0, 5, 5).key("gc");
    El parent = at(0, 0, 10, 10).key("p");
    parent.push_child(std::move(grandchild));
    El grand = at(0, 0, 20, 20).key("g");
    grand.push_child(std::move(parent));
    El sibling = at(30, 0, 20, 20).key("s");
    return root_of({std::move(grand), std::move(sibling)});
  });
  auto& core = p.kit->core;
  const auto index = [&](std::string_view key) { return *core.tree.index_of_path(p.kit->node(key)->path); };
  core.scene.remove(p.kit->node("g")->id);
  ++core.commit.store_generation;  // as a commit does: the mask is stale
  // Stale mask: the walk up the parents answers.
  EXPECT_TRUE(core.subtree_exiting(index("gc")));
  EXPECT_FALSE(core.subtree_exiting(index("s")));
  core.rebuild_exit_mask();
  EXPECT_TRUE(core.subtree_exiting(index("gc")));
  EXPECT_TRUE(core.subtree_exiting(index("p")));
  EXPECT_FALSE(core.subtree_exiting(index("s")));
  EXPECT_FALSE(core.subtree_exiting(0));
  veda::testkit::expect_stops([&] { (void)core.subtree_exiting(core.tree.nodes.size()); }, "outside a tree");
}

TEST(PaintBuild, HitClipsAndTurnsFollowThePaint) {
  Painted p([] {
    El area = at(10, 10, 100, 100).key("area").clip_rounded(0);
    area.push_child(at(0, 0, 200, 200).key("wide"));
    El spin = at(150, 10, 40, 40).key("spin");
    spin.visual.background = {1, 1, 1, 1};
    spin.push_child(at(10, 10, 20, 20).key("dot"));
    return root_of({std::move(area), std::move(spin)});
  }, 2);
  auto& core = p.kit->core;
  const auto index = [&](const char* key) {
    return static_cast<std::size_t>(p.kit->node(key) - core.tree.nodes.data());
  };
  const float angle = 0.5f;
  core.scene.set(p.kit->node("spin")->id, dovu_diradi::scene::prop::ROTATION, std::span<const float>(&angle, 1));
  p.kit->step();
  p.kit->step();
  const auto& hit = core.hit;
  ASSERT_EQ(hit.clips.size(), core.tree.nodes.size());
  // The area clips its content to its box, in device pixels; its content passes that on.
  EXPECT_EQ(hit.clips[index("area")].screen_clip, (Lanes{20, 20, 220, 220}));
  EXPECT_EQ(hit.clips[index("wide")].screen_clip, (Lanes{20, 20, 220, 220}));
  EXPECT_TRUE(core.node_contains(index("wide"), 50, 50));
  EXPECT_FALSE(core.node_contains(index("wide"), 150, 50));  // outside the area
  // The turned card and its child share one turn and keep their boxes in its frame.
  ASSERT_EQ(hit.turns.size(), 1u);
  EXPECT_EQ(hit.clips[index("spin")].turn, 1u);
  EXPECT_EQ(hit.clips[index("dot")].turn, 1u);
  EXPECT_EQ(hit.clips[index("spin")].unturned, (Lanes{150, 10, 190, 50}));
  EXPECT_EQ(hit.clips[index("dot")].unturned, (Lanes{160, 20, 180, 40}));
  EXPECT_NEAR(hit.turns[0].m00, std::cos(angle), 1e-6f);
  EXPECT_NEAR(hit.turns[0].m10, std::sin(angle), 1e-6f);
  EXPECT_TRUE(core.node_contains(index("spin"), 170, 30));  // the centre stays
  EXPECT_FALSE(core.node_contains(index("spin"), 151, 11));  // the corner turned away
  EXPECT_TRUE(core.node_contains(index("spin"), 195, 22.5f));  // a corner turned out there
}

TEST(PaintBuild, AMotionMaskNarrowsTheClipOfTheNodeAndItsContent) {
  Painted p([] {
    El card = at(10, 10, 100, 50).key("card");
    card.visual.background = {1, 1, 1, 1};
    El inner = at(0, 0, 100, 50);
    inner.visual.background = {0, 0, 0, 1};
    card.push_child(std::move(inner));
    return root_of({std::move(card)});
  }, 2);
  const std::array<float, 4> insets{10, 0, 30, 5};
  p.kit->core.scene.set(p.kit->node("card")->id, dovu_diradi::scene::prop::MASK, insets);
  p.kit->step();
  p.kit->step();
  const auto boxes = p.at(20, 20);
  ASSERT_EQ(boxes.size(), 2u);  // the card, then its content
  for (const auto& b : boxes) EXPECT_EQ(b.clip, (Lanes{40, 20, 160, 110}));
}

TEST(PaintBuild, BoxesSnapToTheirContentAndContentFitsTheBox) {
  namespace b = veda::runtime::paint::build;
  struct Snap {
    const char* name;
    float far;
    float content;
    float expected;
  };
  // At scale 2 a box 0.4 pt short of its 100 pt content (0.8 px) keeps its edges; one 0.01 pt
  // short (0.02 px, below 1/32) takes the content's size.
  const Snap snaps[] = {
      {"0.4 pt short keeps its edge", 99.6f, 100, 99.6f},
      {"0.01 pt short widens", 99.99f, 100, 100},
      {"0.01 pt over narrows", 100.01f, 100, 100},
      {"content rounds to whole points first", 100.005f, 99.7f, 100},
      {"no content", 99.99f, 0, 99.99f},
  };
  for (const Snap& c : snaps) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(b::snap_to_content(0, c.far, c.content, 2), c.expected);
  }
  struct Fit {
    const char* name;
    std::array<float, 2> content;
    bool keep;
    b::ContentFit fit;
  };
  const Fit fits[] = {
      {"wider content covers the height", {200, 100}, false, {true, 1, -50, 0}},
      {"kept natural", {200, 100}, true, {true, 1, 0, 0}},
      {"narrow content scales up to cover", {50, 100}, false, {true, 2, 0, -50}},
      {"kept natural, centred vertically", {50, 60}, true, {true, 1, 0, 20}},
      {"no content size", {0, 100}, false, {}},
  };
  for (const Fit& c : fits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b::content_fit({100, 100}, c.content, c.keep), c.fit);
  }
}

TEST(PaintBuild, EveryFocusableElementShowsARingWhenAllRingsAreOn) {
  // Rings are drawn 3 px outside each box at scale 1: a ring's rect starts there.
  Painted p([] {
    El list = at(150, 10, 100, 100).a11y_role("list").focus_group();
    list.push_child(at(10, 10, 40, 20).focusable(true).key("row"));
    El own = at(10, 60, 40, 20).focusable(true).key("own");
    own.push_child(at(5, 5, 10, 10).focus_ring({1, 0, 0, 1}, 2, 0).key("inner"));
    return root_of({at(10, 10, 40, 20).focusable(true).key("plain"), at(60, 10, 40, 20).key("still"), std::move(list),
                    std::move(own)});
  });
  auto& core = p.kit->core;
  core.all_rings = true;
  p.kit->build_now();
  struct Case {
    const char* name;
    float x, y;  // where its ring would start
    std::size_t rings;
  };
  const Case cases[] = {
      {"a focusable element", 7, 7, 1},
      {"an element that takes no focus", 57, 7, 0},
      {"a member of a list, whose list takes the ring", 157, 17, 0},
      {"an element whose inner element shows its own ring for it", 7, 57, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t rings = 0;
    for (const auto& i : p.at(c.x, c.y)) rings += i.fill == Lanes{} && i.border[3] > 0 ? 1 : 0;
    EXPECT_EQ(rings, c.rings);
  }
  // The inner element draws its own ring: 2 px wide, 2 px outside its box.
  const auto inner = p.at(13, 63);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_FLOAT_EQ(inner[0].params[0], 2);
}

TEST(PaintBuild, ScaleChangesCountAsRecentForATenthOfASecond) {
  Painted p([] {
    El card = at(10, 10, 40, 40).key("card");
    card.visual.background = {1, 1, 1, 1};
    return root_of({std::move(card)});
  });
  auto& core = p.kit->core;
  const auto id = p.kit->node("card")->id;
  const auto scale_to = [&](float s) {
    core.scene.set(id, dovu_diradi::scene::prop::SCALE, std::span<const float>(&s, 1));
    p.kit->step();
  };
  scale_to(1.5f);
  ASSERT_TRUE(core.paint.scale_changes.contains(id));
  EXPECT_EQ(core.paint.scale_changes.at(id).changed, 0u);  // first seen: no change yet
  EXPECT_FALSE(core.paint.scale_changed_lately);
  scale_to(1.5f + 1e-6f);  // within 1e-5: the same scale
  EXPECT_EQ(core.paint.scale_changes.at(id).changed, 0u);
  scale_to(1.6f);
  EXPECT_EQ(core.paint.scale_changes.at(id).changed, 1u);
  EXPECT_FLOAT_EQ(core.paint.scale_changes.at(id).scale, 1.6f);
  EXPECT_TRUE(core.paint.scale_changed_lately);
  EXPECT_EQ(core.paint.tables.inherited[static_cast<std::size_t>(p.kit->node("card") - core.tree.nodes.data())].scale_state, 2);
  const double changed_at = core.paint.scale_changes.at(id).at;
  for (int k = 0; k < 100 && core.clock - changed_at < 0.1; ++k) p.kit->step();
  ASSERT_GE(core.clock - changed_at, 0.1);
  EXPECT_FALSE(core.paint.scale_changed_lately);
  // Back at 1 the entry is still watched, and the return is a change.
  scale_to(1);
  EXPECT_FLOAT_EQ(core.paint.scale_changes.at(id).scale, 1);
  EXPECT_TRUE(core.paint.scale_changed_lately);
}

El with_focus(El e, const std::function<void(veda::el::focus::FocusSpec&)>& set) {
  auto& rare = e.cold.deref_mut();
  if (!rare.focus) rare.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make();
  set(rare.focus.make_mut());
  return e;
}

TEST(PaintBuild, KeyedAndFocusWithinRings) {
  const auto make = [] {
    const zevo_zovi::Color red{1, 0, 0, 1};
    El keyed = with_focus(at(10, 10, 40, 20).focus_ring(red, 2, 0), [](auto& f) { f.ring_target = "field"; });
    El digits = with_focus(at(10, 60, 40, 20).focus_ring(red, 2, 0), [](auto& f) { f.ring_target = "#7"; });
    El within = with_focus(at(100, 10, 80, 80).focus_ring(red, 2, 0), [](auto& f) { f.ring_within = true; });
    within.push_child(at(10, 10, 20, 20).focusable(true).key("field"));
    El shown_only = with_focus(at(200, 10, 80, 80).focus_ring(red, 2, 0), [](auto& f) {
      f.ring_within = true;
      f.ring_within_visible_only = true;
    });
    shown_only.push_child(at(10, 10, 20, 20).focusable(true).key("other"));
    return root_of({std::move(keyed), std::move(digits), std::move(within), std::move(shown_only),
                    at(10, 200, 20, 20).focusable(true).key("fieldx"),
                    at(60, 200, 20, 20).focusable(true).key("#7")});
  };
  struct Case {
    const char* focused;
    bool visible, within_visible;
    bool keyed, digits, within, shown_only;  // which rings light
  };
  const Case cases[] = {
      {"field", true, false, true, false, true, false},
      {"field", false, false, false, false, true, false},  // within needs focus alone
      {"fieldx", true, false, false, false, false, false},  // "field" is only its prefix
      {"#7", true, false, false, true, false, false},       // matched through its escaped segment
      {"other", true, false, false, false, false, false},
      {"other", true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focused) + (c.visible ? " shown" : "") + (c.within_visible ? " within" : ""));
    Painted p(make);
    auto& f = p.kit->core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = p.kit->node(c.focused)->path;
    f.keyboard_visible = c.visible;
    f.within_visible = c.within_visible;
    p.kit->build_now();
    const auto lit = [&](float x, float y) {
      for (const auto& i : p.at(x, y))
        if (i.fill == Lanes{} && i.border[3] > 0) return true;
      return false;
    };
    EXPECT_EQ(lit(8, 8), c.keyed);
    EXPECT_EQ(lit(8, 58), c.digits);
    EXPECT_EQ(lit(98, 8), c.within);
    EXPECT_EQ(lit(198, 8), c.shown_only);
  }
  // The ring builders clear both within flags.
  El again = with_focus(El(), [](auto& f) {
    f.ring_within = true;
    f.ring_within_visible_only = true;
  });
  again = std::move(again).no_focus_ring();
  EXPECT_FALSE(again.cold->focus->ring_within);
  EXPECT_FALSE(again.cold->focus->ring_within_visible_only);
}

TEST(PaintBuild, LoopsFadeTheNodeAndKeepFramesComingWhileTheyRun) {
  namespace lp = dovu_diradi::looping;
  struct Case {
    const char* name;
    float opacity;  // the node's own, before its loop
    double delay;
    bool frames, wake;
  };
  const Case cases[] = {
      {"running", 1, 0, true, false},
      {"all but invisible before its loop", 1.0f / 256, 0, false, false},
      {"waiting for its start", 1, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El dot = at(10, 10, 20, 20).key("dot").looping(lp::LoopSpec{lp::LoopKind{lp::Pulse{1, 0.5f}}, 2, c.delay});
      dot.visual.background = {1, 1, 1, 1};
      dot.visual.opacity = c.opacity;
      return root_of({std::move(dot)});
    });
    p.kit->step(0.5);
    auto& core = p.kit->core;
    EXPECT_EQ(core.paint.loop_frames, c.frames);
    EXPECT_EQ(core.paint.wake_set, c.wake);
    if (c.wake) {
      // The start is 5 s after the loop was made, a frame before the step of 0.5 s.
      const auto& wake = core.motion.motion_wake;
      ASSERT_TRUE(wake.has_value());
      EXPECT_GT(wake->first, core.clock);
      EXPECT_LT(wake->first, core.clock + 5);
    }
    const auto id = p.kit->node("dot")->id;
    const auto& track = core.motion.loops.at(id);
    const float k = track.sample_at(false, core.scene.store().node_time(id));
    if (c.delay == 0) {
      EXPECT_LT(k, 0.9f);  // a quarter of the way: well into the fade
    }
    const auto box = p.at(10, 10);
    if (c.opacity < 1.0f / 255) continue;  // drawn all the same, nearly clear
    ASSERT_EQ(box.size(), 1u);
    EXPECT_NEAR(box[0].fill[3], k * c.opacity, 1e-6f);
  }
}

TEST(PaintBuild, ScaledNodesScaleTheirChildrenAboutTheirPivot) {
  Painted p([] {
    El child = at(0, 0, 10, 10).key("child");
    child.visual.background = {1, 1, 1, 1};
    El card = at(10, 10, 40, 40).key("card");
    card.visual.background = {0.5f, 0.5f, 0.5f, 1};
    card.push_child(std::move(child));
    card.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
    card.handlers.deref_mut().press_scale = 0.5f;
    return root_of({std::move(card)});
  });
  auto& core = p.kit->core;
  const auto id = p.kit->node("card")->id;
  const float two = 2, half = 0.5f;
  core.scene.set(id, dovu_diradi::scene::prop::SCALE, std::span<const float>(&two, 1));
  p.kit->step();
  struct Case {
    const char* name;
    float press;  // the press scale once settled
    Lanes card, child;  // drawn boxes, points: x, y, width, height
  };
  // Scale 2 about the card's centre (30, 30); pressed, 2 × 0.5 leaves it as laid out.
  const Case cases[] = {
      {"scaled", 1, {-10, -10, 80, 80}, {-10, -10, 20, 20}},
      {"scaled and pressed", half, {10, 10, 40, 40}, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The press scale is the pointer's to animate: hold the card down and let it settle.
    if (c.press != 1) p.kit->press(30, 30);
    p.kit->step_until_idle(600, 1.0 / 60);
    p.expect_drawn("card", c.card);
    p.expect_drawn("child", c.child);
    EXPECT_FLOAT_EQ(core.paint.tables.scale[p.index("child")], 2 * c.press);
  }
}

TEST(PaintBuild, AnElementsOwnScaleDrawsItsBoxTextAndChildrenAndItsHitTarget) {
  // A card 40 × 40 at (10, 10) holding a 10 × 10 square and a label at its top-left, drawn at
  // half its size; its centre is (30, 30).
  struct Case {
    const char* name;
    std::optional<std::array<float, 2>> origin;  // fractions of the box
    bool springs;                                // reaches its scale through a spring from 1
    Lanes card, child;                           // drawn boxes, points: x, y, width, height
  };
  const Case cases[] = {
      {"about its centre", std::nullopt, false, {20, 20, 20, 20}, {20, 20, 5, 5}},
      {"about its top-left", std::array<float, 2>{0, 0}, false, {10, 10, 20, 20}, {10, 10, 5, 5}},
      {"once its spring settles", std::nullopt, true, {20, 20, 20, 20}, {20, 20, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scale = std::make_shared<float>(c.springs ? 1.0f : 0.5f);
    const auto make = [scale, origin = c.origin, springs = c.springs] {
      El child = at(0, 0, 10, 10).key("child");
      child.visual.background = {1, 1, 1, 1};
      El label = veda::el::text("Wide label").key("label");
      El card = at(10, 10, 40, 40).key("card");
      card.visual.background = {0.5f, 0.5f, 0.5f, 1};
      card.spare_factor = *scale;
      if (origin) card.visual.cold.deref_mut().zoom_origin = *origin;
      if (springs) card = std::move(card).scale_motion(dovu_diradi::spring::Spring::make(0.2f, 0));
      card.push_child(std::move(child));
      card.push_child(std::move(label));
      card.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
      return root_of({std::move(card)});
    };
    Painted p(make, 1, 300, 300, true);
    p.kit->paint_hits = true;
    if (c.springs) {
      *scale = 0.5f;
      p.kit->core.commit.rebuild = true;
    }
    p.kit->step_until_idle(600, 1.0 / 60);
    auto& core = p.kit->core;
    p.expect_drawn("card", c.card);
    p.expect_drawn("child", c.child);
    EXPECT_FLOAT_EQ(core.paint.tables.scale[p.index("label")], 0.5f);
    // The label's glyphs shrink with it: at most half its laid-out width, from the card's
    // scaled left edge.
    float left = 1e9f, right = -1e9f;
    for (const auto& g : p.of_kind(Kind::Glyph)) {
      left = std::min(left, g.rect[0]);
      right = std::max(right, g.rect[0] + g.rect[2]);
    }
    ASSERT_LT(left, right);
    EXPECT_GE(left, c.card[0] - 0.5f);
    EXPECT_LE(right - left, p.kit->node("label")->rect[2] / 2 + 1);
    // Input reaches the card where it is drawn.
    const auto id = p.kit->node("card")->id;
    const auto hit = std::find_if(core.hit.targets.begin(), core.hit.targets.end(),
                                  [&](const auto& h) { return h.node == id; });
    ASSERT_NE(hit, core.hit.targets.end());
    EXPECT_NEAR(hit->box[0], c.card[0], 0.5f);
    EXPECT_NEAR(hit->box[2], c.card[0] + c.card[2], 0.5f);
  }
}

TEST(PaintBuild, APressedElementKeepsItsWholeTargetAboutItsScaleOrigin) {
  // Pressed to half its size about its top-left corner, the card is drawn at (10, 10, 20, 20)
  // and still takes the pointer over its laid-out box.
  Painted p([] {
    El card = at(10, 10, 40, 40).key("card");
    card.visual.background = {0.5f, 0.5f, 0.5f, 1};
    card.visual.cold.deref_mut().zoom_origin = std::array<float, 2>{0, 0};
    card.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
    card.handlers.deref_mut().press_scale = 0.5f;
    return root_of({std::move(card)});
  });
  p.kit->paint_hits = true;
  p.kit->press(15, 15);
  p.kit->step_until_idle(600, 1.0 / 60);
  auto& core = p.kit->core;
  const auto& d = core.paint.drawn[p.index("card")];
  EXPECT_NEAR(d.width, 20, 0.5f);
  EXPECT_NEAR(d.x, 10, 0.5f);
  const auto id = p.kit->node("card")->id;
  const auto hit = std::find_if(core.hit.targets.begin(), core.hit.targets.end(),
                                [&](const auto& h) { return h.node == id; });
  ASSERT_NE(hit, core.hit.targets.end());
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(hit->box[k], (Lanes{10, 10, 50, 50})[k], 0.5f) << k;
}

TEST(PaintBuild, BoxesSnapToTheSizeOfTheirLaidOutText) {
  // The text's size comes from its layout; a box 0.01 pt wider than its whole-point size
  // takes that size at scale 2 (0.02 px, below 1/32), one 0.4 pt wider keeps its edge.
  const auto text_at = [](float width) {
    return [width] {
      El t = veda::el::text("Snap").key("label");
      t = std::move(t).absolute(10, 10);
      t.style.set_width(flexgrid::Dim::length(width));
      return root_of({std::move(t)});
    };
  };
  Painted first(text_at(100), 2, 300, 300, true);
  const auto content = first.kit->node("label")->content;
  ASSERT_GT(content[0], 1);
  ASSERT_GT(content[1], 1);
  const float whole = std::round(content[0]);
  struct Case {
    float extra;
    float drawn;
  };
  // The box then snaps to whole device pixels.
  const Case cases[] = {{0.01f, whole}, {0.4f, std::floor((whole + 0.4f) * 2 + 0.5f) / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Painted p(text_at(whole + c.extra), 2, 300, 300, true);
    EXPECT_NEAR(p.kit->core.paint.drawn[p.index("label")].width, c.drawn, 1.0f / 128);
  }
}

TEST(PaintBuild, TruncatedTextFadesAtTheEndOfItsLine) {
  struct Case {
    const char* name;
    bool rtl;
  };
  const Case cases[] = {{"left to right fades on the right", false}, {"right to left fades on the left", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El t = veda::el::text("a line far too long for its box").truncate_fade_width(6).key("label");
      if (c.rtl) t.flags |= 2 << 13;  // laid out right to left
      t = std::move(t).absolute(10, 10);
      t.style.set_width(flexgrid::Dim::length(60));
      t.style.set_height(flexgrid::Dim::length(20));
      t.visual.background = {0, 0, 0, 1};
      return root_of({std::move(t)});
    }, 1, 300, 300, true);
    const auto glyphs = p.of_kind(Kind::Glyph);
    ASSERT_FALSE(glyphs.empty());
    // Fade widths are half floats: left in the low half of word 0, right in that of word 1.
    const std::uint32_t left = glyphs[0].fade[0] & 0xffff, right = glyphs[0].fade[1] & 0xffff;
    EXPECT_EQ(left != 0, c.rtl);
    EXPECT_EQ(right != 0, !c.rtl);
    for (const auto& g : glyphs) {
      EXPECT_GE(g.clip[0], 10);
      EXPECT_LE(g.clip[2], 70);
    }
    // The box keeps the node's own fade: none.
    const auto box = p.at(10, 10);
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box[0].fade, (std::array<std::uint32_t, 4>{}));
  }
}

TEST(PaintBuild, TextThatMayLeaveARoundedClipGetsALayer) {
  struct Case {
    const char* name;
    float x;  // the label's left inside the card
    bool layer;
  };
  // The card rounds its corners by 12; a label against its left edge reaches the corners.
  const Case cases[] = {{"against the corner", 0, true}, {"clear of the corners", 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El t = veda::el::text("a line far too long for its box").truncate_fade_width(6);
      t = std::move(t).absolute(c.x, c.x == 0 ? 0 : 30);
      t.style.set_width(flexgrid::Dim::length(60));
      t.style.set_height(flexgrid::Dim::length(20));
      El card = at(10, 10, 100, 80).corners(12, 12, 12, 12).clip_rounded(12);
      card.visual.background = {1, 1, 1, 1};
      card.push_child(std::move(t));
      return root_of({std::move(card)});
    }, 1, 300, 300, true);
    EXPECT_EQ(p.of_kind(Kind::Layer).size(), c.layer ? 1u : 0u);
    EXPECT_EQ(veda::testkit::check_layers(p.list()), std::nullopt);
  }
}

}  // namespace

// Cached layers, native surfaces, system materials and the layer paint order.

El cached_card(float x, float y, float w, float h) {
  El card = at(x, y, w, h).key("card");
  card.visual.background = {0.2f, 0.3f, 0.4f, 1};
  card.visual.cold.deref_mut().cache_layer = true;
  El button = at(10, 10, 30, 20).key("button").hover({0, 0, 0, 0.2f});
  button.visual.background = {1, 1, 1, 1};
  card.push_child(std::move(button));
  return card;
}

std::size_t count_kind(const std::vector<Instance>& list, Kind k) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const Instance& i) { return i.kind() == k; }));
}

// The node id and content hash the renderer reads off a sealed marker.
std::pair<std::uint64_t, std::uint64_t> marker_keys(const Instance& m) {
  std::uint64_t id = 0, hash = 0;
  for (int k = 0; k < 4; ++k) {
    id |= static_cast<std::uint64_t>(m.radii[k]) << (16 * k);
    hash |= static_cast<std::uint64_t>(m.uv[k]) << (16 * k);
  }
  return {id, hash};
}

TEST(CachedLayer, PaintedOnceThenKeptWhileTheRendererHoldsIt) {
  Painted p([] { return root_of({cached_card(10, 10, 100, 60)}); });
  auto& core = p.kit->core;
  const auto id = p.kit->node("card")->id;
  // Frame 1: marker, content, scope end; the entry is made.
  const auto first = p.list();
  ASSERT_EQ(first.front().kind(), Kind::Layer);
  EXPECT_EQ(first.front().params[3], 1.0f);
  EXPECT_EQ(first.back().kind(), Kind::LayerEnd);
  EXPECT_GT(first.size(), 3u);
  ASSERT_TRUE(core.paint.caches.contains(id));
  const auto entry = core.paint.caches.at(id);
  EXPECT_EQ(marker_keys(first.front()), std::pair(id, entry.hash));
  EXPECT_EQ(first.front().rect, (Lanes{9, 9, 102, 62}));  // the content's reach, whole pixels
  EXPECT_EQ(core.paint.cached_layer_count, 1u);

  // The renderer now holds it: the subtree is elided, only marker and scope end remain.
  core.paint.cached_content[id] = entry.hash;
  p.kit->build_now();
  ASSERT_EQ(p.list().size(), 2u);
  EXPECT_EQ(p.list()[0].rect, first.front().rect);
  EXPECT_EQ(marker_keys(p.list()[0]), marker_keys(first.front()));
  EXPECT_EQ(p.list()[1].kind(), Kind::LayerEnd);

  // Hovering the button inside changes the content key: painted again.
  core.scene.set(p.kit->node("button")->id, 73, 1, 1.0f);
  p.kit->build_now();
  EXPECT_GT(p.list().size(), 2u);
  EXPECT_NE(marker_keys(p.list().front()).second, entry.hash);
  EXPECT_EQ(veda::testkit::check_layers(p.list()), std::nullopt);
}

TEST(CachedLayer, SizesEmptinessAndVideo) {
  struct Case {
    const char* name;
    float width;
    bool empty;
    bool video;
    std::size_t markers;  // cache markers in the list
    std::size_t layers;   // kind-8 records in the list
  };
  const Case cases[] = {
      {"4096 px is cached", 4096, false, false, 1, 1},
      {"4097 px is not", 4097, false, false, 0, 0},
      {"an empty layer leaves nothing", 100, true, false, 0, 0},
      {"a video inside animates: painted as it is", 100, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El card = at(0, 10, c.width, 60).key("card");
      card.visual.cold.deref_mut().cache_layer = true;
      if (!c.empty) {
        // Its content reaches a pixel past its edges: the layer's bounds are the card's.
        El fill = at(1, 1, c.width - 2, 20);
        fill.visual.background = {1, 0, 0, 1};
        card.push_child(std::move(fill));
      }
      if (c.video) {
        El v = at(10, 10, 40, 30);
        v.visual.cold.deref_mut().video = std::make_shared<veda_media::NativeSurface>();
        card.push_child(std::move(v));
      }
      return root_of({std::move(card)});
    }, 1, 5000, 300);
    auto& core = p.kit->core;
    const auto id = p.kit->node("card")->id;
    std::size_t markers = 0;
    for (const auto& i : p.list())
      if (i.kind() == Kind::Layer && i.params[3] == 1) ++markers;
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(count_kind(p.list(), Kind::Layer), c.layers);
    EXPECT_EQ(core.paint.caches.contains(id), c.markers == 1);
    if (c.markers == 0) continue;
    // Even when the renderer holds the hash, a layer holding a video is painted.
    core.paint.cached_content[id] = core.paint.caches.at(id).hash;
    p.kit->build_now();
    EXPECT_EQ(p.list().size() > 2, c.video);
  }
}

TEST(CachedLayer, HashIgnoresWhereTheLayerSitsButNotAChildMovedASixtyFourth) {
  namespace cl = veda::runtime::paint::cache_layer;
  const auto content = [](float ox, float child_dx) {
    Instance marker;
    marker.rect = {ox, 20, 100, 60};
    marker.params = {0, 8, 0, 1};
    Instance box;
    box.rect = {ox, 20, 100, 60};
    box.fill = {1, 0, 0, 1};
    Instance child;
    child.rect = {ox + 10 + child_dx, 30, 20, 20};
    child.fill = {0, 0, 1, 1};
    child.clip = {ox, 20, ox + 100, 80};
    cl::LayerRecord r;
    r.id = 7;
    r.box = {ox, 20, 100, 60};
    const std::vector<Instance> list{box, child};
    return cl::content_of(r, marker, list, 0, std::nullopt);
  };
  const auto base = content(10, 0);
  EXPECT_EQ(content(333.25f, 0).hash, base.hash);
  EXPECT_NE(content(10, 1.0f / 64).hash, base.hash);
  EXPECT_EQ(base.bounds, (Lanes{9, 19, 111, 81}));  // rects reach 1 px past their edges
}

TEST(CachedLayer, ClosingAnElidedLayer) {
  using veda::runtime::paint::state::PaintState;
  namespace cl = veda::runtime::paint::cache_layer;
  PaintState p;
  cl::NodeCache e;
  e.valid = 1;
  e.hash = 0x1234'5678'9abc'def0ull;
  e.bounds = {-2, -3, 50, 30};
  e.pixel_scale = 1;
  e.count = 9;
  p.caches[5] = e;
  cl::LayerRecord r;
  r.elided = true;
  r.count = 9;
  r.id = 5;
  r.box = {100, 50, 104, 66};
  r.pixel_scale = 2;  // doubled since it was cached
  Instance opener;
  opener.params = {0, 8, 0, 0};
  std::vector<Instance> list{opener};
  std::vector<std::uint32_t> springs;
  std::vector<veda_media::SurfaceDraw> surfaces;
  std::uint64_t elided = 0;
  p.close_cached_layer(list, springs, false, r, surfaces, 0, elided, 0, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].rect, (Lanes{96, 44, 104, 66}));  // twice the bounds, at the new origin
  EXPECT_EQ(marker_keys(list[0]), std::pair(std::uint64_t{5}, e.hash));
  EXPECT_EQ(list[1].kind(), Kind::LayerEnd);
  EXPECT_EQ(elided, 9u);
  // Content the renderer holds is still painted when a surface was drawn inside.
  {
    PaintState q;
    cl::LayerRecord fresh = r;
    fresh.elided = false;
    Instance box;
    box.rect = {100, 50, 20, 20};
    box.fill = {1, 0, 0, 1};
    std::vector<Instance> painted{opener, box};
    std::vector<Instance> again = painted;
    std::vector<veda_media::SurfaceDraw> none, one(1);
    q.close_cached_layer(painted, springs, false, fresh, none, 0, elided, 0, std::nullopt);
    ASSERT_EQ(painted.size(), 3u);
    q.cached_content[5] = q.caches.at(5).hash;
    std::vector<Instance> held = again;
    q.close_cached_layer(held, springs, false, fresh, none, 0, elided, 0, std::nullopt);
    EXPECT_EQ(held.size(), 2u);  // marker and scope end: the texture stands in
    q.close_cached_layer(again, springs, false, fresh, one, 0, elided, 0, std::nullopt);
    EXPECT_EQ(again.size(), 3u);
  }
  p.caches.clear();
  list.resize(1);
  EXPECT_DEATH(p.close_cached_layer(list, springs, false, r, surfaces, 0, elided, 0, std::nullopt),
               "elided cache entry");
}

// Looks input decides without a colour still change what a cached layer holds as their amounts move.
TEST(CachedLayer, InteractionAmountsWithoutColoursReachTheLayersValue) {
  struct Case {
    const char* name;
    std::function<void(El&)> look;
    std::uint32_t prop;
  };
  const Case cases[] = {
      {"a press painted from its amount", [](El& e) { e.visual.box_mut().press_visual = true; }, 74},
      {"hover that follows focus", [](El& e) { e.visual.box_mut().hover_with_focus = true; }, 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El inner = at(5, 5, 20, 20).key("inner");
      inner.visual.background = {1, 1, 1, 1};
      c.look(inner);
      El card = at(10, 10, 100, 100).key("card");
      card.visual.cold.deref_mut().cache_layer = true;
      card.push_child(std::move(inner));
      return root_of({std::move(card)});
    });
    auto& core = p.kit->core;
    const auto before = core.paint.liveness.interaction[p.index("card")];
    core.scene.set(p.kit->node("inner")->id, c.prop, 3, 0.5f);
    p.kit->build_now();
    EXPECT_NE(core.paint.liveness.interaction[p.index("card")], before);
  }
}

TEST(CachedLayer, LivenessTablesAndSalt) {
  namespace lp = dovu_diradi::looping;
  const auto make = [](bool cached) {
    return [cached] {
      El dot = at(5, 5, 10, 10).key("dot").looping(lp::LoopSpec{lp::LoopKind{lp::Pulse{1, 0.5f}}, 2, 0});
      dot.visual.background = {1, 1, 1, 1};
      El mid = at(5, 5, 50, 50);
      mid.push_child(std::move(dot));
      El card = at(10, 10, 100, 100).key("card");
      card.visual.cold.deref_mut().cache_layer = cached;
      card.push_child(std::move(mid));
      El other = at(200, 10, 20, 20).key("other");
      return root_of({std::move(card), std::move(other)});
    };
  };
  {
    Painted off(make(false));
    const auto& L = off.kit->core.paint.liveness;
    EXPECT_TRUE(std::all_of(L.in_cached.begin(), L.in_cached.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(L.salt, 0u);
  }
  Painted p(make(true));
  auto& core = p.kit->core;
  const std::size_t card = p.index("card");
  EXPECT_EQ(core.paint.liveness.animating[card], 1);  // its grandchild loops
  EXPECT_EQ(count_kind(p.list(), Kind::Layer), 0u);   // so it is not cached this frame
  core.reduced_motion = true;
  p.kit->build_now();
  EXPECT_EQ(core.paint.liveness.animating[card], 0);
  const auto salt = core.paint.liveness.salt;
  auto& f = core.keyboard.focus;
  f.focus.focused = true;
  f.focus.path = p.kit->node("other")->path;
  p.kit->build_now();
  EXPECT_NE(core.paint.liveness.salt, salt);
}

// A surface whose next frame is scripted.
veda::runtime::paint::state::VideoPull scripted_pull;
veda::runtime::paint::state::VideoPull pull_scripted(const veda_media::NativeSurface&, double) { return scripted_pull; }

TEST(NativeSurfaces, RecordedBetweenFillAndBorderAndAskForFrames) {
  struct Case {
    const char* name;
    std::int32_t status;
    double due_in;
    bool wants_frame, wake;
  };
  const Case cases[] = {
      {"nothing to pull", -2, 0, false, false},
      {"due in 1 ms", 0, 0.001, true, false},
      {"due in 10 ms", 0, 0.010, false, true},
      {"no due instant", -1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([] {
      El v = at(10, 10, 80, 40).border({1, 1, 1, 1}, 1);
      v.visual.background = {0, 0, 0, 1};
      v.visual.cold.deref_mut().video = std::make_shared<veda_media::NativeSurface>();
      return root_of({std::move(v)});
    });
    auto& core = p.kit->core;
    core.paint.pull_video = pull_scripted;
    scripted_pull = {core.clock + c.due_in, c.status, 42, true};
    core.next_wake.reset();
    p.kit->build_now();
    ASSERT_EQ(core.surfaces.size(), 1u);
    const auto& s = core.surfaces[0];
    EXPECT_EQ(s.rect, (Lanes{10, 10, 80, 40}));
    // Above the fill, below the border.
    ASSERT_EQ(s.position, 1u);
    EXPECT_EQ(p.list()[0].fill[3], 1.0f);
    EXPECT_GT(p.list()[1].params[0], 0.0f);
    EXPECT_EQ(core.paint.video_wants_frame, c.wants_frame || c.status != -2);  // a new frame arrived
    EXPECT_EQ(core.next_wake.has_value(), c.wake);
    if (c.wake) {
      EXPECT_NEAR(core.next_wake->first, core.clock + 0.01, 1e-9);
    }
    EXPECT_EQ(core.paint.video_signature != 0, c.status != -2);
    const bool stale = core.paint.stale;
    EXPECT_EQ(stale, c.status != -2);
    p.kit->build_now();  // the same frame again changes nothing
    EXPECT_FALSE(core.paint.stale);
  }
}

TEST(NativeSurfaces, TheMediaPullShowsAClipsStillsAndAHiddenVideoStillFoldsIntoTheSignature) {
  namespace av = platform::media::av;
  const std::string url = "https://media.test/paint-still.mp4";
  av::clear_scripts();
  av::Script clip;
  clip.tracks.push_back(av::Track{true, 64, 36, {1, 0, 0, 1}, 0.04, 0});
  clip.duration = 1;
  av::script(url, clip);
  veda_media::video::Options o;
  o.source = veda_media::video::Source{url, true};
  o.playing = true;
  const auto video = veda_media::video::Video::make(std::move(o));
  veda_media::video::headless_reset();
  const auto token = [&] { return video.surface().latest_mirrored()->first->token; };
  for (const float opacity : {1.0f, 0.0f}) {
    SCOPED_TRACE(opacity);
    Painted p([&] {
      El v = at(10, 10, 80, 40);
      v.visual.opacity = opacity;
      v.visual.cold.deref_mut().video = std::make_shared<veda_media::NativeSurface>(video.surface());
      return root_of({std::move(v)});
    });
    auto& core = p.kit->core;
    p.kit->build_now();
    if (opacity > 0) {
      // Headless: the still of the frame under the manual clock, one per frame index.
      ASSERT_EQ(core.surfaces.size(), 1u);
      const auto first = core.paint.video_signature;
      EXPECT_NE(first, 0u);
      const auto still = token();
      core.clock += 0.05;
      p.kit->build_now();
      EXPECT_GT(token(), still);
      EXPECT_TRUE(core.paint.video_wants_frame);
    } else {
      // Not drawn, so not pulled; its frames still fold into the signature.
      EXPECT_TRUE(core.surfaces.empty());
      EXPECT_EQ(core.paint.video_signature, veda_media::video::fold_unpulled(0, video.surface()));
    }
  }
  av::clear_scripts();
}

TEST(NativeSurfaces, OpenLayersGrowToCoverThem) {
  Painted p([] {
    El v = at(0, 0, 200, 100);
    v.visual.cold.deref_mut().video = std::make_shared<veda_media::NativeSurface>();
    El group = at(10, 10, 40, 40);
    group.visual.opacity = 0.5f;
    group.visual.background = {1, 0, 0, 1};
    group.push_child(std::move(v));
    group.push_child(at(0, 0, 5, 5));
    return root_of({std::move(group)});
  });
  const auto openers = p.of_kind(Kind::Layer);
  ASSERT_EQ(openers.size(), 1u);
  EXPECT_EQ(openers[0].rect, (Lanes{10, 10, 200, 100}));
  ASSERT_EQ(p.kit->core.surfaces.size(), 1u);
}

TEST(SystemMaterials, AtMostFourAndOnlyVisibleOnes) {
  struct Case {
    const char* name;
    float opacity;
    bool recorded;
  };
  const Case cases[] = {{"at 0.001", 0.001f, false}, {"at 0.0011", 0.0011f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&] {
      El e = at(10, 10, 40, 20).radius(30);
      e.visual.opacity = c.opacity;
      e.visual.cold.deref_mut().material = 1;
      return root_of({std::move(e)});
    });
    const auto& m = p.kit->core.materials;
    ASSERT_EQ(m.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    EXPECT_EQ(m[0].rect, (Lanes{10, 10, 40, 20}));
    EXPECT_FLOAT_EQ(m[0].radius, 10);  // half the shorter side
    EXPECT_EQ(m[0].legacy, 1);
  }
  Painted five([] {
    std::vector<El> cards;
    for (int k = 0; k < 5; ++k) {
      El e = at(10 + 50 * k, 10, 40, 40);
      e.visual.cold.deref_mut().material = 0;
      cards.push_back(std::move(e));
    }
    return root_of(std::move(cards));
  });
  EXPECT_EQ(five.kit->core.materials.size(), 4u);
  EXPECT_EQ(five.at(10, 10).size(), 1u);   // the fallback fill
  EXPECT_EQ(five.at(210, 10).size(), 0u);  // the fifth: its own fill, transparent
  // Composited natively, the material shows through a clear fill and a holed shadow.
  Painted native([] {
    El e = at(10, 10, 40, 40).radius(8);
    e.visual.cold.deref_mut().material = 0;
    e.visual.cold.deref_mut().shadows.push_back({0, 4, 10, 0, {0, 0, 0, 0.5f}, false});
    return root_of({std::move(e)});
  });
  const auto fallback = native.list();
  native.kit->core.paint.native_materials = true;
  native.kit->build_now();
  ASSERT_EQ(native.list().size(), 1u);
  EXPECT_EQ(native.list()[0].kind(), Kind::Shadow);
  ASSERT_EQ(fallback.size(), 2u);  // the shadow, then the fallback fill
  EXPECT_EQ(fallback[0].kind(), Kind::Shadow);
  EXPECT_NE(native.list()[0], fallback[0]);  // holed under the material
}

TEST(LayerOrder, StackingKeysRaisedNodesAndAnchors) {
  // Where the first record of a fill colour lies in the list.
  const auto first_of = [](const Painted& p, Lanes fill) {
    const auto& l = p.list();
    for (std::size_t k = 0; k < l.size(); ++k)
      if (l[k].fill == fill) return k;
    return l.size();
  };
  const Lanes red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1}, yellow{1, 1, 0, 1},
      cyan{0, 1, 1, 1};
  {
    Painted plain([] { return root_of({at(0, 0, 10, 10), at(20, 0, 10, 10)}); });
    EXPECT_TRUE(plain.kit->core.paint.order.empty());
    EXPECT_TRUE(plain.kit->core.paint.anchor_raised.empty());
  }
  Painted p([] {
    El top = at(10, 0, 10, 10).key("top");
    top.visual.background = {1, 0, 0, 1};
    top.visual.cold.deref_mut().z = 1;
    El low = at(30, 0, 10, 10).key("low");
    low.visual.background = {0, 1, 0, 1};
    El raised = at(50, 0, 10, 10).key("raised");
    raised.visual.background = {0, 0, 1, 1};
    raised.visual.cold.deref_mut().raise = true;
    El inner = at(2, 2, 4, 4).key("inner");
    inner.visual.background = {1, 1, 1, 1};
    raised.push_child(std::move(inner));
    El anchored = at(70, 0, 10, 10).key("anchored");
    anchored.visual.background = {1, 1, 0, 1};
    veda::el::anchor::Anchor anchor;
    anchor.key = "inner";
    anchored.cold.deref_mut().anchor = anchor;
    El last = at(90, 0, 10, 10).key("last");
    last.visual.background = {0, 1, 1, 1};
    return root_of({std::move(top), std::move(low), std::move(raised), std::move(last), std::move(anchored)});
  });
  // z 1 after every z 0 sibling; the raised node and its child after everything; the node
  // anchored inside it raised too, after it.
  ASSERT_LT(first_of(p, yellow), p.list().size());
  EXPECT_LT(first_of(p, green), first_of(p, cyan));
  EXPECT_LT(first_of(p, cyan), first_of(p, red));
  EXPECT_LT(first_of(p, red), first_of(p, blue));
  EXPECT_LT(first_of(p, blue), first_of(p, white));
  EXPECT_LT(first_of(p, white), first_of(p, yellow));
  const auto& up = p.kit->core.paint.anchor_raised;
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0], p.index("anchored"));
}

// Paint keep: a frame that copies unchanged subtrees leaves what the same frame painted whole
// leaves. Random trees, fixed seeds, a script of edits, hovers and pointer moves.

struct RandomTree {
  std::uint32_t seed = 1;
  int version = 0;
  std::size_t made = 0;
  El node(std::mt19937& rng, int depth, float w, float h) {
    const std::size_t me = made++;
    std::uniform_real_distribution<float> unit(0, 1);
    const float cw = std::max(8.0f, std::floor(w * (0.3f + 0.5f * unit(rng))));
    const float ch = std::max(8.0f, std::floor(h * (0.3f + 0.5f * unit(rng))));
    float x = std::floor((w - cw) * unit(rng)), y = std::floor((h - ch) * unit(rng));
    zevo_zovi::Color fill{unit(rng), unit(rng), unit(rng), unit(rng) < 0.8f ? 1.0f : 0.6f};
    // The node this version edits moves and changes colour.
    if (me == static_cast<std::size_t>(version) * 7 % 23) {
      fill.r = 1 - fill.r;
      x += 3;
    }
    El e = at(x, y, cw, ch).key("n" + std::to_string(me));
    if (unit(rng) < 0.85f) e.visual.background = fill;
    if (unit(rng) < 0.3f) e = std::move(e).radius(std::floor(4 * unit(rng)) + 1);
    if (unit(rng) < 0.3f) e = std::move(e).border({0, 0, 0, 1}, 1);
    if (unit(rng) < 0.3f) e = std::move(e).hover({0, 0, 0, 0.2f});
    if (unit(rng) < 0.1f) e.visual.opacity = 0.5f;
    if (depth < 3) {
      const int kids = static_cast<int>(unit(rng) * 4);
      for (int k = 0; k < kids; ++k) e.push_child(node(rng, depth + 1, cw, ch));
    }
    return e;
  }
  El view() {
    std::mt19937 rng(seed);
    made = 0;
    std::vector<El> top;
    for (int k = 0; k < 4; ++k) top.push_back(node(rng, 0, 300, 300));
    return root_of(std::move(top));
  }
};

// Everything a paint leaves that a copy must reproduce.
void expect_same_paint(const veda::runtime::RuntimeCore& a, const veda::runtime::RuntimeCore& b) {
  EXPECT_EQ(a.instances, b.instances);
  EXPECT_EQ(a.paint.spring_ids, b.paint.spring_ids);
  EXPECT_EQ(a.hit.targets, b.hit.targets);
  EXPECT_EQ(a.hit.gesture_starts, b.hit.gesture_starts);
  EXPECT_EQ(a.hit.input_regions, b.hit.input_regions);
  EXPECT_EQ(a.hit.help_targets, b.hit.help_targets);
  EXPECT_EQ(a.hit.drop_zones, b.hit.drop_zones);
  EXPECT_EQ(a.hit.clips, b.hit.clips);
  EXPECT_EQ(a.paint.tables.inherited, b.paint.tables.inherited);
  EXPECT_EQ(a.paint.tables.scale, b.paint.tables.scale);
  EXPECT_EQ(a.paint.tables.flags, b.paint.tables.flags);
  EXPECT_EQ(a.paint.tables.visible, b.paint.tables.visible);
  EXPECT_EQ(a.paint.records, b.paint.records);
  EXPECT_EQ(a.paint.drawn, b.paint.drawn);
}

TEST(PaintKeep, KeepOnPaintsWhatKeepOffPaints) {
  std::uint64_t copied = 0;
  for (const std::uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u}) {
    SCOPED_TRACE(seed);
    auto tree_a = std::make_shared<RandomTree>(), tree_b = std::make_shared<RandomTree>();
    tree_a->seed = tree_b->seed = seed;
    Painter off([tree_a] { return tree_a->view(); }, 300, 300, 2);
    Painter on([tree_b] { return tree_b->view(); }, 300, 300, 2);
    off.core.paint.keep.disabled_override = true;
    on.core.paint.keep.disabled_override = false;
    for (Painter* k : {&off, &on}) {
      k->paint_hits = true;
      k->core.paint.gpu_springs = true;
      k->step();
      k->step();
    }
    std::mt19937 script(seed * 31 + 7);
    for (int frame = 0; frame < 16; ++frame) {
      SCOPED_TRACE(frame);
      const int action = static_cast<int>(script() % 5);
      const float x = static_cast<float>(script() % 300), y = static_cast<float>(script() % 300);
      for (Painter* k : {&off, &on}) {
        auto& tree = k == &off ? *tree_a : *tree_b;
        if (action == 1) {
          ++tree.version;
          k->handle().update([](Sheet&, veda::el::Tx&) {});
          k->pump();
        } else if (action == 2) {
          k->pointer_move(x, y);
        } else if (action == 3 && k->core.tree.nodes.size() > 3) {
          const auto id = k->core.tree.nodes[3].id;
          k->core.scene.set(id, 73, 1, x / 300);
        }
        k->step();
      }
      expect_same_paint(off.core, on.core);
      EXPECT_EQ(off.core.paint.keep.copied, 0u);
      copied += on.core.paint.keep.copied;
    }
  }
  EXPECT_GT(copied, 0u);  // the script leaves steady frames to copy
}

TEST(PaintKeep, WhatIsNeverCopied) {
  struct Case {
    const char* name;
    std::function<void(Painted&)> change;  // after the first frame
    bool step;                             // then a frame; else the change painted
    bool copies;                           // the card's subtree is copied
    bool same = false;                     // the frame paints what the first one did
  };
  const Case cases[] = {
      {"nothing changed", [](Painted&) {}, true, true, true},
      {"a second paint in the same step", [](Painted& p) { p.kit->build_now(); }, false, false},
      {"moved by the scene",
       [](Painted& p) { p.kit->core.scene.set(p.kit->node("inner")->id, 2, 2, dovu_diradi::value::Vec2{3, 0}); },
       true, false},
      // Last frame's list cut short after its paint: its records reach past the end.
      {"last frame's list changed after its paint", [](Painted& p) { p.kit->core.instances.pop_back(); }, true, false,
       true},
      // Replaced by a longer list, as a window test's own painter does: every record lies inside
      // it, and a copy would take its instances.
      {"last frame's list replaced after its paint",
       [](Painted& p) { p.kit->core.instances.assign(p.list().size() + 5, Instance{}); }, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([] {
      El inner = at(5, 5, 20, 20).key("inner");
      inner.visual.background = {0, 0, 1, 1};
      El card = at(10, 10, 100, 60).key("card");
      card.visual.background = {1, 0, 0, 1};
      card.push_child(std::move(inner));
      return root_of({std::move(card)});
    });
    p.kit->core.paint.keep.disabled_override = false;
    p.kit->step();
    const auto before = p.list();
    c.change(p);
    if (c.step) p.kit->step();
    EXPECT_EQ(p.kit->core.paint.keep.copied > 0, c.copies);
    if (c.same) {
      EXPECT_EQ(p.list(), before);
    }
  }
  // An image-like slot inside never lets its subtree be copied.
  Painted fx([] {
    El slot = at(5, 5, 20, 20);
    slot.visual.cold.deref_mut().effect.kind = 0;
    El card = at(10, 10, 100, 60);
    card.visual.background = {1, 0, 0, 1};
    card.push_child(std::move(slot));
    return root_of({std::move(card)});
  });
  fx.kit->core.paint.keep.disabled_override = false;
  fx.kit->step();
  fx.kit->step();
  EXPECT_EQ(fx.kit->core.paint.keep.copied, 0u);
}

TEST(PaintKeep, TheEnvironmentSwitchesAndTheLogLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    Painted p([] {
      El card = at(10, 10, 100, 60).key("card");
      card.visual.background = {1, 0, 0, 1};
      return root_of({std::move(card)});
    });
    p.kit->step();
    p.kit->step();
    std::fflush(stderr);
    std::exit(p.kit->core.paint.keep.copied > 0 ? 3 : 4);
  };
  EXPECT_EXIT(
      {
        setenv("VEDA_PAINT_KEEP_LOG", "1", 1);
        run();
      },
      testing::ExitedWithCode(3), R"(veda: paint keep: [0-9]+ of [0-9]+ nodes copied \(on: true; unfit 0, new 0, moved 0)");
  EXPECT_EXIT(
      {
        setenv("VEDA_PAINT_KEEP", "0", 1);
        setenv("VEDA_PAINT_KEEP_LOG", "1", 1);
        run();
      },
      testing::ExitedWithCode(4), "veda: paint keep off: raise false, text flights 0, flying 0, rank false, modal false");
}

TEST(PaintKeep, AScrolledListPaintsWhatKeepOffPaints) {
  const auto view = [] {
    El list;
    veda_layout::style::modify_cold(list.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    list.style.set_flex_shrink(0);
    for (int i = 0; i < 40; ++i) {
      El row = El().radius(4);
      row.visual.background = {i % 2 ? 0.9f : 1.f, 0.97f, 0.98f, 1};
      row.style.set_width(flexgrid::Dim::length(200));
      row.style.set_height(flexgrid::Dim::length(24));
      row.style.set_flex_shrink(0);
      list.push_child(std::move(row).key("row-" + std::to_string(i)));
    }
    El area;
    area.set_scroll(0);
    veda_layout::style::modify_cold(area.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    area.style.set_width(flexgrid::Dim::length(220));
    area.style.set_height(flexgrid::Dim::length(200));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    return root_of({std::move(area)});
  };
  KeepOffAndOn pair(view);
  auto& [off, on] = pair;
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    for (Painter* k : {&off, &on}) {
      k->paint_hits = true;
      if (frame > 2 && frame < 8) k->wheel(100, 100, 0, -24);
      k->step();
    }
    expect_same_paint(off.core, on.core);
  }
}

// A column of cards of four boxes; the fields are what the cases below change between frames.
struct CardBoard {
  int cards = 12;
  int tint = 0;          // the colour of card 0's third box
  float grow = 0;        // more height for the next-to-last card
  bool swapped = false;  // cards 1 and 2 trade places
  int extra = 0;         // cards added after the last
  El view() const {
    El root;
    veda_layout::style::modify_cold(root.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    for (int c = 0; c < cards + extra; ++c) {
      const int shown = swapped && (c == 1 || c == 2) ? 3 - c : c;
      El card = El().key("card-" + std::to_string(shown));
      card.style.set_height(flexgrid::Dim::length(24 + (shown == cards - 2 ? grow : 0)));
      card.style.set_flex_shrink(0);
      for (int b = 0; b < 4; ++b) {
        El box = El().key("box-" + std::to_string(shown) + "-" + std::to_string(b));
        const float red = shown == 0 && b == 2 ? static_cast<float>(tint % 8) / 8 : 0.5f;
        box.visual.background = {red, 0.1f * static_cast<float>(b), 0.05f * static_cast<float>(shown % 10), 1};
        box.style.set_width(flexgrid::Dim::length(40));
        box.style.set_height(flexgrid::Dim::length(20));
        card.push_child(std::move(box));
      }
      root.push_child(std::move(card));
    }
    return root;
  }
};

// The board painted with keep off and with keep on, committed and painted frame by frame.
struct BoardTwins {
  std::shared_ptr<CardBoard> board_off = std::make_shared<CardBoard>(), board_on = std::make_shared<CardBoard>();
  Painter off{[b = board_off] { return b->view(); }, 300, 300, 2};
  Painter on{[b = board_on] { return b->view(); }, 300, 300, 2};
  BoardTwins() {
    off.core.paint.keep.disabled_override = true;
    on.core.paint.keep.disabled_override = false;
    for (Painter* k : {&off, &on}) {
      // Without motion: each frame shows where its commit put everything.
      k->core.reduced_motion = true;
      k->paint_hits = true;
      k->step();
      k->step();
    }
    // The box's first new colour makes the scene a track for it, which no frame goes by the
    // list across. Then commits of the same tree until the paint has classified a tree whose
    // every node it had seen, with its cards kept.
    frame([](CardBoard& b, Painter&) { b.tint = 1; });
    for (int f = 0; f < 8 && !on.core.paint.keep.by_list; ++f) frame([](CardBoard&, Painter&) {});
    EXPECT_TRUE(on.core.paint.keep.by_list.has_value());
  }
  // Frames until neither twin has more to show, painting alike.
  void settle() {
    for (int f = 0; f < 60 && (off.step() | on.step()); ++f) expect_same_paint(off.core, on.core);
    expect_same_paint(off.core, on.core);
  }
  void frame(const std::function<void(CardBoard&, Painter&)>& change) {
    for (Painter* k : {&off, &on}) {
      change(k == &off ? *board_off : *board_on, *k);
      k->handle().update([](Sheet&, veda::el::Tx&) {});
      k->pump();
      k->step();
    }
  }
  std::size_t index(Painter& k, std::string_view key) const {
    return static_cast<std::size_t>(k.node(key) - k.core.tree.nodes.data());
  }
};

// A commit lists what it changed; the paint after it asks only those nodes, and a box given a
// new colour repaints with nothing but the card and the root it lies in.
TEST(PaintKeep, AListedChangeRepaintsItsNodeAndItsAncestorsOnly) {
  BoardTwins t;
  for (int f = 2; f <= 5; ++f) {
    SCOPED_TRACE(f);
    const auto listed = t.on.core.paint.keep.listed;
    t.frame([f](CardBoard& b, Painter&) { b.tint = f; });
    expect_same_paint(t.off.core, t.on.core);
    EXPECT_EQ(t.on.core.paint.keep.listed, listed + 1);
    EXPECT_EQ(t.on.core.paint.keep.copied, t.on.core.tree.nodes.size() - 3);
  }
  // A frame without a commit goes by the scene's changes alone. The box, which has a track
  // now, paints every frame.
  const auto listed = t.on.core.paint.keep.listed;
  t.on.step();
  t.off.step();
  expect_same_paint(t.off.core, t.on.core);
  EXPECT_EQ(t.on.core.paint.keep.listed, listed + 1);
  EXPECT_EQ(t.on.core.paint.keep.copied, t.on.core.tree.nodes.size() - 3);
}

// Changes the list cannot vouch for ask every node again, and paint what a full paint does;
// a card that moves because the one above it grew goes by the list and repaints where it now
// stands. Every case ends going by the list again.
TEST(PaintKeep, WhatTheChangedListCannotVouchForIsAskedNodeByNode) {
  using Change = std::function<void(CardBoard&, Painter&)>;
  struct Case {
    const char* name;
    Change change;
    bool listed;      // the frame after the change went by the list
    float moved = 0;  // how far down the last card moved
    Change before = nullptr;  // a change first, let settle
  };
  const Case cases[] = {
      {"a box's colour", [](CardBoard& b, Painter&) { b.tint = 3; }, true},
      // Its first move makes the last card tracks; the second goes by the list.
      {"the next-to-last card grows, the last moves down", [](CardBoard& b, Painter&) { b.grow = 15; }, true, 10,
       [](CardBoard& b, Painter&) { b.grow = 5; }},
      {"two cards trade places", [](CardBoard& b, Painter&) { b.swapped = true; }, false},
      {"a card added", [](CardBoard& b, Painter&) { b.extra = 1; }, false},
      {"the window resized", [](CardBoard&, Painter& k) { k.core.set_viewport(280, 300, 2); }, false},
      {"the scale changed", [](CardBoard&, Painter& k) { k.core.set_viewport(300, 300, 1); }, false},
      {"the scene made a track",
       [](CardBoard&, Painter& k) { k.core.scene.set(k.node("box-4-1")->id, 73, 1, 0.5f); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardTwins t;
    if (c.before) {
      t.frame(c.before);
      t.settle();
    }
    const float was = t.on.core.paint.drawn[t.index(t.on, "card-11")].y;
    const auto listed = t.on.core.paint.keep.listed;
    t.frame(c.change);
    expect_same_paint(t.off.core, t.on.core);
    EXPECT_EQ(t.on.core.paint.keep.listed > listed, c.listed);
    t.settle();
    EXPECT_EQ(t.on.core.paint.drawn[t.index(t.on, "card-11")].y - was, c.moved);
    bool again = false;
    for (int f = 1; f <= 3 && !again; ++f) {
      const auto before = t.on.core.paint.keep.listed;
      t.frame([f](CardBoard& b, Painter&) { b.tint = 10 + f; });
      expect_same_paint(t.off.core, t.on.core);
      again = t.on.core.paint.keep.listed > before;
    }
    EXPECT_TRUE(again) << "the frames after the change never went by the list again";
  }
}

// A change no commit listed stops a dev build: there every frame by the list asks all nodes
// again and compares.
TEST(PaintKeep, AChangeTheListMissedStopsADevBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the comparison is built without NDEBUG only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        BoardTwins t;
        t.frame([](CardBoard& b, Painter&) { b.tint = 1; });
        // Card 5's first box takes a new paint epoch behind the commit's back.
        t.frame([&t](CardBoard& b, Painter& k) {
          b.tint = 2;
          if (&k == &t.on) const_cast<veda::runtime::types::Node*>(k.node("box-5-0"))->epoch = veda::runtime::types::next_epoch();
        });
      },
      "classified by the list differs from a full look");
#endif
}


// A settled tree's quiet frame takes last frame's classification as it stands; one change
// between quiet frames makes the next frame paint what a frame without keep paints.
TEST(PaintKeep, AQuietFrameKeepsItsClassificationUntilSomethingChanges) {
  namespace lp = dovu_diradi::looping;
  struct Flags {
    bool edited = false, looping = false;
  };
  struct Case {
    const char* name;
    std::function<void(Painter&, Flags&)> change;
    bool scrolls = false;  // the view holds a scroll area, which is never copied
  };
  const auto commit = [](Painter& k) {
    k.handle().update([](Sheet&, veda::el::Tx&) {});
    k.pump();
  };
  const Case cases[] = {
      {"nothing", [](Painter&, Flags&) {}},
      {"a commit", [&](Painter& k, Flags& f) { f.edited = true, commit(k); }},
      {"a loop", [&](Painter& k, Flags& f) { f.looping = true, commit(k); }},
      {"a hover", [](Painter& k, Flags&) { k.pointer_move(20, 20); }},
      {"a press", [](Painter& k, Flags&) { k.press(20, 20); }},
      {"a scroll", [](Painter& k, Flags&) { k.wheel(150, 100, 0, -24); }, true},
      {"a window focus change", [](Painter& k, Flags&) { k.window_focus(false); }},
      {"a focus change", [](Painter& k, Flags&) { k.click("hot"); }},
      {"a scene value", [](Painter& k, Flags&) { k.core.scene.set(k.node("still")->id, 73, 1, 0.5f); }},
      {"a scale change", [](Painter& k, Flags&) { k.core.scale = 3; }},
      {"a size change", [](Painter& k, Flags&) { k.core.viewport[0] = 280; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flags = std::make_shared<Flags>();
    const auto view = [flags, scrolls = c.scrolls] {
      El hot = at(10, 10, 40, 20).hover({0, 0, 0, 0.3f}).focusable(true).key("hot");
      hot.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
      hot.visual.background = {0.5f, 0.5f, 0.9f, 1};
      El still = at(60, 10, 40, 20).key("still");
      still.visual.background = flags->edited ? zevo_zovi::Color{0, 1, 0, 1} : zevo_zovi::Color{1, 0, 0, 1};
      if (flags->looping) still = std::move(still).looping(lp::LoopSpec{lp::LoopKind{lp::Pulse{1, 0.5f}}, 2, 0});
      if (!scrolls) return root_of({std::move(hot), std::move(still)});
      El list = twenty_rows();
      El area = at(120, 40, 120, 120).key("area");
      area.set_scroll(0);
      area.push_child(std::move(list).key("list"));
      return root_of({std::move(hot), std::move(still), std::move(area)});
    };
    KeepOffAndOn pair(view);
    auto& [off, on] = pair;
    for (Painter* k : {&off, &on}) {
      k->paint_hits = true;
      for (int frame = 0; frame < 4; ++frame) k->step();
    }
    expect_same_paint(off.core, on.core);
    // Settled: the quiet frames took the classification as it stood.
    const auto replayed = on.core.paint.keep.replayed;
    if (!c.scrolls) {
      EXPECT_GT(replayed, 0u);
    }
    for (Painter* k : {&off, &on}) c.change(*k, *flags);
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      for (Painter* k : {&off, &on}) k->step();
      expect_same_paint(off.core, on.core);
    }
    if (std::string_view(c.name) == "nothing") {
      EXPECT_EQ(on.core.paint.keep.replayed, replayed + 4);
    }
  }
}

// A commit's classification takes what the scene showed of each node from the last one while
// the scene is unchanged: a scene that moved a node, gave one a track or a colour, or lost a
// node since must be asked afresh. Each change comes with a commit elsewhere in the tree.
TEST(PaintKeep, ACommitAsksTheSceneAfreshOnlyOnceItChanged) {
  struct Flags {
    int edits = 0;
    bool dropped = false;
  };
  struct Case {
    const char* name;
    std::function<void(Painter&, Flags&)> change;
  };
  const Case cases[] = {
      {"nothing but the commit", [](Painter&, Flags&) {}},
      {"a node moved by the scene",
       [](Painter& k, Flags&) { k.core.scene.set(k.node("inner-2")->id, 2, 2, dovu_diradi::value::Vec2{3, 0}); }},
      {"a node that gained a track", [](Painter& k, Flags&) { k.core.scene.set(k.node("card-1")->id, 73, 1, 0.5f); }},
      {"a look changed without a new revision",
       [](Painter& k, Flags&) { k.core.scene.set(k.node("inner-3")->id, 64, 5, zevo_zovi::Color{0, 1, 0, 1}); }},
      {"a node that left", [](Painter&, Flags& f) { f.dropped = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flags = std::make_shared<Flags>();
    const auto view = [flags] {
      std::vector<El> cards;
      for (int i = 0; i < 5; ++i) {
        if (flags->dropped && i == 2) continue;
        El inner = at(4, 4, 20, 10).key("inner-" + std::to_string(i));
        inner.visual.background = {0, 0, 1, 1};
        if (i == 0) inner.visual.background.g = static_cast<float>(flags->edits % 2);
        El card = at(10, 10 + 40.0f * static_cast<float>(i), 100, 30).key("card-" + std::to_string(i));
        card.visual.background = {1, 0, 0, 1};
        card.push_child(std::move(inner));
        cards.push_back(std::move(card));
      }
      return root_of(std::move(cards));
    };
    KeepOffAndOn pair(view);
    auto& [off, on] = pair;
    const auto commit = [](Painter& k) {
      k.handle().update([](Sheet&, veda::el::Tx&) {});
      k.pump();
    };
    for (Painter* k : {&off, &on}) {
      k->paint_hits = true;
      for (int frame = 0; frame < 3; ++frame) k->step();
    }
    // Commits with the scene unchanged: the answers are carried from one to the next.
    for (int frame = 0; frame < 3; ++frame) {
      ++flags->edits;
      for (Painter* k : {&off, &on}) commit(*k), k->step();
      expect_same_paint(off.core, on.core);
    }
    EXPECT_GT(on.core.paint.keep.copied, 0u);
    ++flags->edits;
    for (Painter* k : {&off, &on}) c.change(*k, *flags);
    for (Painter* k : {&off, &on}) commit(*k);
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      for (Painter* k : {&off, &on}) k->step();
      expect_same_paint(off.core, on.core);
    }
  }
}

// A settled window's quiet frames keep the list they took back without comparing it: after
// each change that goes around a commit's count (a look, a scroll offset, a leaving node, a
// hover) the list must show it, and no frame may claim the recorded list while it differs. A
// scroll area is never copied, so a window holding one keeps no list at all.
TEST(PaintKeep, ASettledListIsKeptOnlyWhileNothingShows) {
  namespace pr = veda::window::surface::presented;
  struct Flags {
    bool recoloured = false, gone = false;
  };
  struct Case {
    const char* name;
    std::function<void(Painter&, Flags&)> change;
    bool shows;  // some frame after the change draws another list
    bool scrolls = false;  // the view holds a scroll area
  };
  const auto commit = [](Painter& k) {
    k.handle().update([](Sheet&, veda::el::Tx&) {});
    k.pump();
  };
  const Case cases[] = {
      {"nothing", [](Painter&, Flags&) {}, false},
      {"a look", [&](Painter& k, Flags& f) { f.recoloured = true, commit(k); }, true},
      {"a scroll offset", [](Painter& k, Flags&) { k.wheel(150, 150, 0, -24); }, true, true},
      {"a leaving node", [&](Painter& k, Flags& f) { f.gone = true, commit(k); }, true},
      {"a hover", [](Painter& k, Flags&) { k.pointer_move(20, 20); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flags = std::make_shared<Flags>();
    Painter k(
        [flags, scrolls = c.scrolls] {
          El hot = at(10, 10, 40, 20).hover({0, 0, 0, 0.3f}).key("hot");
          hot.visual.background = flags->recoloured ? zevo_zovi::Color{0, 1, 0, 1} : zevo_zovi::Color{0.5f, 0.5f, 0.9f, 1};
          std::vector<El> top;
          top.push_back(std::move(hot));
          if (!flags->gone) {
            El going = at(60, 10, 40, 20).key("going");
            going.visual.background = {1, 0, 0, 1};
            top.push_back(std::move(going));
          }
          if (!scrolls) return root_of(std::move(top));
          El list = twenty_rows();
          El area;
          area.set_scroll(0);
          veda_layout::style::modify_cold(area.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
          area.style.set_width(flexgrid::Dim::length(220));
          area.style.set_height(flexgrid::Dim::length(200));
          area.style.set_flex_shrink(0);
          area.push_child(std::move(list).key("list"));
          top.push_back(std::move(area).key("area"));
          return root_of(std::move(top));
        },
        300, 300, 2);
    k.core.paint.keep.disabled_override = false;
    k.paint_hits = true;
    for (int frame = 0; frame < 6; ++frame) k.step();
    auto& core = k.core;
    gpu::SurfaceConfiguration config;
    config.width = config.height = 600;
    std::optional<pr::Presented> record;
    pr::Presented::record_core(record, core, config, false);
    const auto recorded = core.instances;
    EXPECT_FALSE(core.scene.any_leaving());
    // Quiet frames keep the list and say so.
    for (int frame = 0; frame < 2; ++frame) {
      k.step();
      EXPECT_EQ(core.instances, recorded);
      EXPECT_EQ(core.paint.list_kept == core.paint.frame, !c.scrolls);
      EXPECT_EQ(core.paint.list_generation == record->list_generation, !c.scrolls);
      EXPECT_TRUE(pr::Presented::unchanged_core(record, core, config, false, std::nullopt));
    }
    c.change(k, *flags);
    bool shown = false, left = false;
    for (int frame = 0; frame < 60; ++frame) {
      SCOPED_TRACE(frame);
      k.step();
      left |= core.scene.any_leaving();
      const bool differs = core.instances != recorded;
      shown |= differs;
      if (differs) {
        EXPECT_FALSE(core.paint.list_kept == core.paint.frame &&
                     core.paint.list_generation == record->list_generation);
        EXPECT_FALSE(pr::Presented::unchanged_core(record, core, config, false, std::nullopt));
      }
    }
    EXPECT_EQ(shown, c.shows);
    EXPECT_EQ(left, std::string_view(c.name) == "a leaving node");
    EXPECT_FALSE(core.scene.any_leaving());
  }
}

// A rebuild that leaves nodes as they were copies them, and paints what a full paint does.
TEST(PaintKeep, ARebuildCopiesWhatItLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<void(El& card, El& leaf)> edit;  // applied to the first card and its first leaf
  };
  const Case cases[] = {
      {"nothing changed", [](El&, El&) {}},
      {"a text changed", [](El&, El& leaf) { leaf.text.make_mut().text = "changed"; }},
      {"a text colour changed", [](El&, El& leaf) { leaf.text.make_mut().color = {1, 0, 0, 1}; }},
      {"a fill changed", [](El& card, El&) { card.visual.background = {0, 1, 0, 1}; }},
      {"a hover colour added", [](El&, El& leaf) { leaf = std::move(leaf).hover({0, 0, 0, 0.2f}); }},
      {"a press handler dropped", [](El&, El& leaf) { leaf.handlers = {}; }},
      {"a border added", [](El& card, El&) { card = std::move(card).border({0, 0, 0, 1}, 1); }},
      {"moved", [](El& card, El&) { card.style.set_width(flexgrid::Dim::length(130)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = std::make_shared<bool>(false);
    const auto view = [edited, &c] {
      std::vector<El> cards;
      for (int k = 0; k < 2; ++k) {
        El card = at(10, 10 + 90.0f * static_cast<float>(k), 120, 80).key("card" + std::to_string(k));
        card.visual.background = {0.9f, 0.9f, 0.95f, 1};
        for (int l = 0; l < 3; ++l) {
          El leaf = veda::el::text("row " + std::to_string(l)).key("l" + std::to_string(l));
          leaf.text.make_mut().style.size = 10;
          leaf.set_on_press_tx<Sheet>([](Sheet&, veda::el::Tx&) {});
          if (k == 0 && l == 0 && *edited) c.edit(card, leaf);
          card.push_child(std::move(leaf));
        }
        cards.push_back(std::move(card));
      }
      return root_of(std::move(cards));
    };
    KeepOffAndOn pair(view);
    auto& [off, on] = pair;
    for (Painter* k : {&off, &on}) {
      k->core.text =
          veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
      k->paint_hits = true;
      k->step();
      k->step();
    }
    const auto commits = on.core.commit.commits;
    *edited = true;
    for (Painter* k : {&off, &on}) {
      k->handle().update([](Sheet&, veda::el::Tx&) {});
      k->pump();
      k->step();
    }
    EXPECT_EQ(on.core.commit.commits, commits + 1);
    expect_same_paint(off.core, on.core);
    // The second card and its three rows were left as they were.
    EXPECT_GE(on.core.paint.keep.copied, 4u);
    for (Painter* k : {&off, &on}) k->step();
    expect_same_paint(off.core, on.core);
  }
}

// A rebuild that adds or drops nodes only after the last kept one leaves every earlier node at
// its index: last frame's tables are written over where they stand, and still paint what a
// full paint does.
TEST(PaintKeep, ARebuildThatEndsLongerOrShorterCopiesWhatCameBefore) {
  struct Case {
    const char* name;
    int cards, leaves;  // of the last card, after the edit
  };
  const Case cases[] = {
      {"a leaf added at the end", 2, 4},
      {"the last leaf dropped", 2, 2},
      {"a card added at the end", 3, 3},
      {"the last card dropped", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = std::make_shared<bool>(false);
    const auto view = [edited, &c] {
      const int cards = *edited ? c.cards : 2;
      std::vector<El> out;
      for (int k = 0; k < cards; ++k) {
        El card = at(10, 10 + 90.0f * static_cast<float>(k), 120, 80).key("card" + std::to_string(k));
        card.visual.background = {0.9f, 0.9f, 0.95f, 1};
        const int leaves = *edited && k == cards - 1 ? c.leaves : 3;
        for (int l = 0; l < leaves; ++l) {
          El leaf = at(4, 4 + 20.0f * static_cast<float>(l), 100, 16).key("l" + std::to_string(l));
          leaf.visual.background = {0.2f * static_cast<float>(l), 0.5f, 0.5f, 1};
          card.push_child(std::move(leaf));
        }
        out.push_back(std::move(card));
      }
      return root_of(std::move(out));
    };
    KeepOffAndOn pair(view);
    auto& [off, on] = pair;
    for (Painter* k : {&off, &on}) {
      k->paint_hits = true;
      k->step();
      k->step();
    }
    *edited = true;
    for (Painter* k : {&off, &on}) {
      k->handle().update([](Sheet&, veda::el::Tx&) {});
      k->pump();
      k->step();
    }
    expect_same_paint(off.core, on.core);
    // The first card and its three leaves were left as they were, in place.
    EXPECT_TRUE(on.core.paint.keep.in_place);
    EXPECT_GE(on.core.paint.keep.copied, 4u);
    for (Painter* k : {&off, &on}) k->step();
    expect_same_paint(off.core, on.core);
  }
}

// Anchored overlays follow their anchor as it is drawn, and are never drawn without one.
TEST(PaintAnchors, AnOverlayIsDrawnBesideItsAnchorAsTheAnchorIsDrawn) {
  const auto view = [] {
    El first = at(20, 20, 50, 20).key("a");
    first.visual.background = {1, 0, 0, 1};
    El second = at(120, 120, 50, 20).key("a");
    second.visual.background = {0, 1, 0, 1};
    El holder = at(0, 0, 300, 300).key("holder");
    holder.push_child(std::move(second));
    El overlay = El().anchored("a", 1, 0, 4).key("overlay");
    overlay.style.set_width(flexgrid::Dim::length(40));
    overlay.style.set_height(flexgrid::Dim::length(30));
    overlay.visual.background = {0, 0, 1, 1};
    return root_of({std::move(first), std::move(holder), std::move(overlay)});
  };
  Painted p(view);
  auto& core = p.kit->core;
  p.expect_drawn("overlay", {20, 44, 40, 30});
  // The anchor drawn elsewhere: the overlay comes with it, without a layout.
  core.scene.set(core.tree.nodes[p.index("a")].id, 2, 2, dovu_diradi::value::Vec2{10, 30});
  p.kit->step();
  p.expect_drawn("overlay", {30, 74, 40, 30});
  // The first node of the key leaving: the next one is the anchor.
  core.scene.remove(core.tree.nodes[p.index("a")].id);
  ++core.commit.store_generation;
  p.kit->build_now();
  p.expect_drawn("overlay", {120, 144, 40, 30});
}

TEST(PaintAnchors, WithoutAnAnchorAnOverlayIsHiddenAndReportedOnce) {
  const auto view = [] {
    El child = at(2, 2, 10, 10).key("child");
    child.visual.background = {1, 1, 0, 1};
    El overlay = El().anchored("later\nveda: forged", 1, 0, 4).key("overlay");
    overlay.style.set_width(flexgrid::Dim::length(40));
    overlay.style.set_height(flexgrid::Dim::length(30));
    overlay.visual.background = {0, 0, 1, 1};
    overlay.push_child(std::move(child));
    // The anchor's key comes after the overlay: only earlier nodes are anchors.
    El anchor = at(20, 20, 50, 20).key("later\nveda: forged");
    anchor.visual.background = {1, 0, 0, 1};
    return root_of({std::move(overlay), std::move(anchor)});
  };
  testing::internal::CaptureStderr();
  Painted p(view);
  for (int k = 0; k < 3; ++k) p.kit->step();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "could not resolve anchor \"later\\nveda: forged\"; suppressed (never drawn at origin)";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << "reported once";
  EXPECT_EQ(err.find("\nveda: forged"), std::string::npos);
  // Only the anchor paints: neither the overlay nor its child.
  ASSERT_EQ(p.list().size(), 1u);
  EXPECT_EQ(p.list()[0].fill, (Lanes{1, 0, 0, 1}));
  EXPECT_TRUE(p.kit->core.paint.tables.inherited[p.index("child")].hidden);
}

TEST(PaintAnchors, ALeavingOverlayWhoseAnchorWentStaysWhereItWas) {
  Painted p([] {
    El anchor = at(20, 20, 50, 20).key("a");
    anchor.visual.background = {1, 0, 0, 1};
    El overlay = El().anchored("a", 1, 0, 4).key("overlay");
    overlay.style.set_width(flexgrid::Dim::length(40));
    overlay.style.set_height(flexgrid::Dim::length(30));
    overlay.visual.background = {0, 0, 1, 1};
    return root_of({std::move(anchor), std::move(overlay)});
  });
  auto& core = p.kit->core;
  core.scene.set(core.tree.nodes[p.index("a")].id, 2, 2, dovu_diradi::value::Vec2{0, 30});
  p.kit->step();
  p.expect_drawn("overlay", {20, 74, 40, 30});
  // The anchor's key gone while the overlay leaves: the remembered place holds.
  const std::size_t overlay = p.index("overlay");
  core.tree.nodes[p.index("a")].key = "gone";
  core.scene.remove(core.tree.nodes[overlay].id);
  ++core.commit.store_generation;
  testing::internal::CaptureStderr();
  p.kit->build_now();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto& d = core.paint.drawn[overlay];
  EXPECT_NEAR(d.y, 74, 0.5f);
  EXPECT_FALSE(core.paint.tables.inherited[overlay].hidden);
}

// Sticky headers: a scroll area of two 100 pt sections, each a 20 pt header over rows.
struct StickySheet {
  float offset = 0;
  El operator()() const {
    El area = at(0, 0, 200, 100).key("area");
    area.set_scroll(0);
    veda_layout::style::modify_cold(area.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    for (int k = 0; k < 2; ++k) {
      El section;
      section.style.set_width(flexgrid::Dim::length(200));
      section.style.set_height(flexgrid::Dim::length(100));
      section.style.set_flex_shrink(0);
      El header = at(0, 0, 200, 20).key("header");
      header.visual.background = {1, 0, 0, 1};
      header.cold.deref_mut().sticky =
          zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(veda::el::sticky::Sticky{0, 0, false});
      section.push_child(std::move(header));
      area.push_child(std::move(section).key("s" + std::to_string(k)));
    }
    return root_of({std::move(area)});
  }
};

TEST(PaintSticky, AHeaderSticksAtTheTopAndLeavesWithItsSection) {
  Painted p(StickySheet{});
  auto& core = p.kit->core;
  ASSERT_TRUE(core.paint.track_scroll_frames);
  const auto header = [&](int k) {
    return static_cast<std::size_t>(core.tree.index_of_path(p.kit->node("s" + std::to_string(k))->path).value() + 1);
  };
  const auto drawn_top = [&](int k) { return core.paint.drawn[header(k)].y; };
  EXPECT_EQ(drawn_top(0), 0);
  EXPECT_EQ(core.paint.tables.stuck[header(0)], 0);  // not scrolled: never negative
  struct Case {
    float scrolled, first, second;
  };
  // Scrolled 30: the first header sticks at the top. Scrolled 90: its section's bottom is at 10,
  // so it stops there, 10 above the top. Scrolled to the end: the second one sticks.
  for (const Case c : {Case{30, 0, 70}, Case{90, -10, 10}, Case{100, -20, 0}}) {
    SCOPED_TRACE(c.scrolled);
    core.scroll.states[core.tree.nodes[p.index("area")].id].offset_y = c.scrolled;
    p.kit->step();
    EXPECT_NEAR(drawn_top(0), c.first, 0.01f);
    EXPECT_NEAR(drawn_top(1), c.second, 0.01f);
  }
}

// A scroll area over one 20 pt row: where the row is drawn for a given offset.
struct ScrolledRow {
  std::unique_ptr<Painted> p;
  explicit ScrolledRow(std::uint8_t axes) {
    p = std::make_unique<Painted>([axes] {
      El area = at(0, 0, 100, 100).key("area");
      area.set_scroll(0);
      area.cold.deref_mut().scroll_flags = axes;
      El row = at(0, 0, 100, 20).key("row");
      row.visual.background = {1, 0, 0, 1};
      area.push_child(std::move(row));
      return root_of({std::move(area)});
    });
  }
  veda::runtime::scroll::ScrollState& state() {
    return p->kit->core.scroll.states[p->kit->core.tree.nodes[p->index("area")].id];
  }
  // Painted at once, so that no scroll step moves the offset.
  float drawn_y(double offset) {
    state().offset_y = offset;
    p->kit->build_now();
    return p->kit->core.paint.drawn[p->index("row")].y;
  }
};

TEST(PaintScroll, ASettlingGlideHoldsTurnsOfLessThanASixtyFourthOfAPixel) {
  struct Case {
    const char* name;
    std::vector<double> offsets;
    std::vector<float> drawn;
  };
  const Case cases[] = {
      // 0.01 px back and forth: the pixel it moved to stays.
      {"0.01 px turns", {10.495, 10.505, 10.495, 10.505, 10.495}, {-10, -11, -11, -11, -11}},
      // 0.02 px is more than 1/64: each turn is drawn.
      {"0.02 px turns", {10.49, 10.51, 10.49, 10.51}, {-10, -11, -10, -11}},
      // Where the glide comes to rest is always drawn.
      {"its rest", {10.505, 10.495}, {-11, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledRow s(0);
    s.state().mode.v = veda::runtime::scroll::ScrollMode::Glide{c.offsets.size() == 2 ? 10.0 : 12.0, 0, false};
    for (std::size_t k = 0; k < c.offsets.size(); ++k) EXPECT_EQ(s.drawn_y(c.offsets[k]), c.drawn[k]) << k;
  }
  // Not settling: every offset is drawn as it rounds.
  ScrolledRow wheel(0);
  EXPECT_EQ(wheel.drawn_y(10.505), -11);
  EXPECT_EQ(wheel.drawn_y(10.495), -10);
  EXPECT_EQ(wheel.state().drawn.mode, 1);
}

TEST(PaintScroll, ContentFadesTowardTheEdgesItScrollsPast) {
  struct Case {
    double offset;
    bool top, bottom;
  };
  // 100 pt of rows in a 60 pt area: 40 to scroll.
  for (const Case c : {Case{0, false, true}, Case{20, true, true}, Case{40, true, false}}) {
    SCOPED_TRACE(c.offset);
    Painted p([] {
      El area = at(0, 0, 100, 60).key("area").scroll_edge_fade(8);
      area.set_scroll(0);
      veda_layout::style::modify_cold(area.style,
                                      [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
      for (int k = 0; k < 5; ++k) {
        El row;
        row.style.set_width(flexgrid::Dim::length(100));
        row.style.set_height(flexgrid::Dim::length(20));
        row.style.set_flex_shrink(0);
        row.visual.background = {1, 0, 0, 1};
        area.push_child(std::move(row));
      }
      return root_of({std::move(area)});
    });
    auto& core = p.kit->core;
    core.scroll.states[core.tree.nodes[p.index("area")].id].offset_y = c.offset;
    p.kit->build_now();
    const auto& fades = core.paint.tables.inherited[p.index("area")].fades;
    using veda::runtime::paint::soft_edges::fade_length;
    EXPECT_EQ(fade_length(fades[1]) > 0, c.top);
    EXPECT_EQ(fade_length(fades[3]) > 0, c.bottom);
  }
}

TEST(PaintScroll, HorizontalOffsetsAndRightToLeftContent) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    ScrolledRow s(1);
    auto& core = s.p->kit->core;
    core.tree.nodes[s.p->index("area")].rtl = rtl;
    s.state().offset_x = 30;
    s.p->kit->build_now();
    EXPECT_EQ(core.paint.drawn[s.p->index("row")].x, rtl ? 30 : -30);
    EXPECT_EQ(core.paint.drawn[s.p->index("row")].y, 0);  // no vertical scrolling here
    EXPECT_EQ(core.paint.records[s.p->index("area")].content_offset.x, rtl ? 30 : -30);
  }
}

TEST(PaintSticky, AStickyRootHasNothingToStickInAndStaysPut) {
  Painted p([] {
    El root = El().key("root");
    root.visual.background = {1, 0, 0, 1};
    root.cold.deref_mut().sticky =
        zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(veda::el::sticky::Sticky{0, 10, false, true});
    return root;
  });
  EXPECT_EQ(p.kit->core.paint.tables.stuck[0], 0);
  p.expect_drawn("root", {0, 0, 300, 300});
}

TEST(PaintSticky, AHeaderStuckAtAFadedEdgeFadesAsTheAreaDoesThere) {
  for (const float fade : {0.0f, 12.0f}) {
    SCOPED_TRACE(fade);
    Painted p([fade] {
      El area = std::move(StickySheet{}().children.front());  // the scroll area alone
      if (fade > 0) area = std::move(area).scroll_edge_fade(fade);
      return root_of({std::move(area)});
    });
    auto& core = p.kit->core;
    core.scroll.states[core.tree.nodes[p.index("area")].id].offset_y = 30;
    p.kit->build_now();
    const std::size_t header = p.index("s0") + 1;
    EXPECT_EQ(core.paint.tables.stuck[header], 30);
    const auto& ip = core.paint.tables.inherited[header];
    if (fade > 0) EXPECT_GT(veda::runtime::paint::soft_edges::fade_length(ip.fades[1]), 0);
    else EXPECT_EQ(ip.fades[1], 0);
  }
}

TEST(PaintSticky, TheNextHeaderPushesOneOutAndContentFadesInAsItsParentSticks) {
  Painted p([] {
    El area = at(0, 0, 200, 100).key("area");
    area.set_scroll(0);
    const auto header = [](float y, bool pushed) {
      El h = at(0, y, 200, 20);
      h.cold.deref_mut().sticky =
          zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(veda::el::sticky::Sticky{0, 0, false, pushed});
      return h;
    };
    El first = header(0, true).key("first");
    El label = at(0, 0, 50, 20);
    label.visual.background = {1, 0, 0, 1};
    first.push_child(std::move(label));
    El shade = at(60, 0, 50, 20);
    shade.visual.background = {0, 1, 0, 1};
    shade.cold.deref_mut().sticky = zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(
        veda::el::sticky::Sticky{255, 0, false, false, 80});
    first.push_child(std::move(shade));
    area.push_child(std::move(first));
    area.push_child(header(50, false).key("second"));
    area.push_child(at(0, 300, 10, 10));  // content to scroll
    return root_of({std::move(area)});
  });
  auto& core = p.kit->core;
  const auto alpha = [&](float green) {
    for (const auto& i : p.list())
      if (i.kind() == Kind::Rect && i.fill[3] > 0 && (i.fill[1] > 0) == (green > 0)) return i.fill[3];
    return -1.0f;
  };
  // At rest nothing sticks: the label shows whole and the fading content not at all.
  EXPECT_EQ(alpha(0), 1);
  EXPECT_EQ(alpha(1), -1);
  // Scrolled 40: the first header sticks 40 down, the second's top is 10 below it, half its height.
  core.scroll.states[core.tree.nodes[p.index("area")].id].offset_y = 40;
  p.kit->build_now();
  EXPECT_EQ(core.paint.tables.stuck[p.index("first")], 40);
  EXPECT_NEAR(alpha(0), 0.5f, 1e-6f);
  EXPECT_NEAR(alpha(1), 0.5f, 1e-6f);
}

// Two 100 pt sections in a 100 pt scroll area, each a 20 pt top-sticky header (red) over a
// 40 pt row (green) that scrolls under it; the second section's are tinted blue.
struct FadingSections {
  bool fade_below = true;
  float edge_fade = 8;
  El operator()() const {
    El area = at(0, 0, 200, 100).key("area");
    if (edge_fade > 0) area = std::move(area).scroll_edge_fade(edge_fade);
    area.set_scroll(0);
    veda_layout::style::modify_cold(area.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    for (int k = 0; k < 2; ++k) {
      El section;
      section.style.set_width(flexgrid::Dim::length(200));
      section.style.set_height(flexgrid::Dim::length(100));
      section.style.set_flex_shrink(0);
      veda::el::sticky::Sticky spec{0, 0, false};
      spec.fade_below = fade_below;
      El header = at(0, 0, 200, 20).key("header").sticky(spec);
      const float second = static_cast<float>(k);  // told apart by their blue
      header.visual.background = {1, 0, second, 1};
      El row = at(0, 20, 200, 40).key("row");
      row.visual.background = {0, 1, second, 1};
      section.push_child(std::move(header));
      section.push_child(std::move(row));
      area.push_child(std::move(section).key("s" + std::to_string(k)));
    }
    return root_of({std::move(area)});
  }
};

TEST(PaintSticky, ContentFadesInBelowTheHeaderItScrollsUnder) {
  using veda::runtime::scroll::edge::width_of;
  struct Case {
    const char* name;
    FadingSections sheet;
    float scale;
    double offset;
    float cut;  // the first section's top clip for its content, device pixels; NaN: not cut
    std::optional<bool> listed;  // a sticky list entry for the first header, with this flag
  };
  constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      // The header sticks 30 down: the row is cut at its bottom and fully faded in below.
      {"stuck", {}, 1, 30, 20, {}},
      {"stuck at scale 2", {}, 2, 30, 40, {}},
      // Stuck 5 down, the fade is still sliding in.
      {"barely stuck", {}, 1, 5, 20, {}},
      // Back at the top the header does not stick (d = 0): nothing fades.
      {"at the top", {}, 1, 0, NONE, {}},
      // The section's bottom is 10 below the top: the header leaves with it, uncut.
      {"section leaving", {}, 1, 90, NONE, {}},
      {"not asked", {false}, 1, 30, NONE, {}},
      {"area without fades", {true, 0}, 1, 30, NONE, {}},
      // The scroll tables' entry comes before the element's own settings.
      {"asked by the list", {false}, 1, 30, 20, true},
      {"declined by the list", {}, 1, 30, NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p(c.sheet, c.scale);
    auto& core = p.kit->core;
    const std::size_t section = p.index("s0"), header = section + 1;
    if (c.listed) {
      veda::el::sticky::Sticky spec{0, 0, false};
      spec.fade_below = *c.listed;
      core.scroll.sticky.push_back({core.tree.nodes[header].path, spec});
    }
    core.scroll.states[core.tree.nodes[p.index("area")].id].offset_y = c.offset;
    p.kit->build_now();
    const auto& area_ip = core.paint.tables.inherited[p.index("area")];
    const auto& ip = core.paint.tables.inherited[section];
    const auto& header_ip = core.paint.tables.inherited[header];
    const auto rect_of = [&](float green) {
      for (const auto& i : p.list())
        if (i.kind() == Kind::Rect && i.fill[3] > 0 && i.fill[1] == green && i.fill[2] == 0)
          return std::optional<Instance>(i);
      return std::optional<Instance>();
    };
    const auto header_rect = rect_of(0), row_rect = rect_of(1);
    ASSERT_TRUE(header_rect);
    // The header is drawn whole, under the clip its section had.
    EXPECT_EQ(header_ip.clip[1], area_ip.clip[1]);
    EXPECT_EQ(header_ip.fades[1], area_ip.fades[1]);
    EXPECT_EQ(header_rect->clip[1], area_ip.clip[1]);
    if (std::isnan(c.cut)) {
      EXPECT_TRUE(core.paint.fade_edges.empty());
      EXPECT_EQ(ip.clip[1], area_ip.clip[1]);
      if (row_rect) {
        EXPECT_EQ(row_rect->clip[1], area_ip.clip[1]);
      }
      continue;
    }
    // Cut at the stuck header's bottom, the edge the header itself is drawn to.
    ASSERT_EQ(core.paint.fade_edges.size(), 1u);
    EXPECT_EQ(core.paint.fade_edges[0].node, section);
    EXPECT_EQ(core.paint.fade_edges[0].clip_top, area_ip.clip[1]);
    EXPECT_EQ(ip.clip[1], c.cut);
    EXPECT_EQ(header_rect->rect[1] + header_rect->rect[3], c.cut);
    ASSERT_TRUE(row_rect);
    EXPECT_EQ(row_rect->clip[1], c.cut);
    // The fade is the area's ramp at the distance the header stuck.
    namespace edge = veda::runtime::scroll::edge;
    edge::Settings eight;
    eight.length = 8;
    const auto ramp = edge::edge_ramp(eight, 8 * c.scale, c.offset, c.scale);
    EXPECT_EQ(ip.fades[1], ramp.code);
    EXPECT_FLOAT_EQ(ip.fade_edges[1], c.cut - width_of(ramp.code) * ramp.shift);
    if (c.offset < 15) {
      EXPECT_GT(ramp.shift, 0);  // still sliding in
    }
  }
}

// A 100 pt scroll area drawn at twice its size about its centre (50, 50), over a 20 pt row.
TEST(PaintScroll, AZoomedAreaScrollsItsContentAndScalesItAboutItsPivot) {
  struct Case {
    const char* name;
    float zoom;
    double offset;
    Lanes row;  // drawn, points
  };
  const float tiny = 0.00005f;
  const Case cases[] = {
      {"at rest", 2, 0, {-50, -50, 200, 40}},
      // Scrolled 10 unzoomed points: 20 on screen.
      {"scrolled", 2, 10, {-50, -70, 200, 40}},
      {"halved", 0.5f, 10, {25, 20, 50, 10}},
      // Too small to show: scaled about the window's origin, not the pivot.
      {"vanishing", tiny, 10, {0, -10 * tiny, 100 * tiny, 20 * tiny}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledRow s(0);
    auto& core = s.p->kit->core;
    const auto id = core.tree.nodes[s.p->index("area")].id;
    core.scene.set(id, dovu_diradi::scene::prop::SCALE, std::span<const float>(&c.zoom, 1));
    s.p->kit->step();
    s.state().offset_y = c.offset;
    s.p->kit->build_now();
    const auto& d = core.paint.drawn[s.p->index("row")];
    EXPECT_NEAR(d.x, c.row[0], 0.01f);
    EXPECT_NEAR(d.y, c.row[1], 0.01f);
    EXPECT_NEAR(d.width, c.row[2], 0.01f);
    EXPECT_NEAR(d.height, c.row[3], 0.01f);
  }
}

// Rows of a growth stack: drawn at the extents their growth shows, each below the last.
TEST(PaintRows, GrowingRowsPushTheRowsBelowThemByWhatTheyShow) {
  Painted p([] {
    El stack = at(0, 10, 100, 130).key("stack");
    stack.cold.deref_mut().growth_stack = zevo_zovi::Rc<std::string>::make("rows");
    for (int k = 0; k < 3; ++k) {
      El row = at(0, 45.0f * static_cast<float>(k), 100, 40).key("r" + std::to_string(k));
      row.visual.background = {1, 0, 0, 1};
      stack.push_child(std::move(row));
    }
    return root_of({std::move(stack)});
  });
  auto& core = p.kit->core;
  const auto id = [&](std::string_view key) { return core.tree.nodes[p.index(key)].id; };
  veda::runtime::types::Stack stack;
  stack.rows = {id("r0"), id("r1"), id("r2")};
  stack.offsets = {{id("r0"), 0}, {id("r1"), 45}, {id("r2"), 90}};
  stack.gap = 5;
  stack.edges = {0, 0};
  core.motion.stacks[id("stack")] = stack;
  // The first row grows in and shows 10 of its 40; the second has no growth; the third rests.
  zevo_zovi::growth::GrowTrack growing, resting;
  growing.position = 10;
  growing.target = 40;
  resting.position = resting.target = 40;
  core.motion.grow_tracks[id("r0")] = growing;
  core.motion.grow_tracks[id("r2")] = resting;
  p.kit->build_now();
  const auto& t = core.paint.tables;
  p.expect_drawn("r0", {0, 10, 100, 40});
  p.expect_drawn("r1", {0, 55, 100, 40});   // no growth: where layout put it
  p.expect_drawn("r2", {0, 25, 100, 40});   // 10 shown, then the gap: 15 below the stack's top
  EXPECT_EQ(t.row_extent[p.index("r0")], 10);
  EXPECT_EQ(t.row_extent[p.index("r1")], -1);
  EXPECT_EQ(t.row_extent[p.index("stack")], 55);
  EXPECT_GE(t.growth[p.index("r0")], 0);  // still moving: paint keep never copies it
  // What lies inside the growing row shows only down to the 10 it has grown to.
  EXPECT_EQ(t.inherited[p.index("r0")].clip[3], 20);
  EXPECT_EQ(t.inherited[p.index("r2")].clip[3], 1'000'000.f);  // a row at rest clips nothing
  EXPECT_EQ(t.growth[p.index("r1")], -1);
  EXPECT_EQ(t.growth[p.index("r2")], -1);
}

// A growth stack of three 40-point rows 5 apart (laid out at 0, 45 and 90 below the stack's
// top), each holding one child that fills it, resting at its full extent.
struct RowStack {
  Painted p;
  // `list_scale`: the list's own growth scale, when it sets one.
  explicit RowStack(float scale = 1, std::optional<float> list_scale = std::nullopt)
      : p(
            [list_scale] {
              El stack = at(0, 10, 100, 130).key("stack");
              if (list_scale) stack = std::move(stack).virtual_scale(*list_scale);
              stack.cold.deref_mut().growth_stack = zevo_zovi::Rc<std::string>::make("rows");
              for (int k = 0; k < 3; ++k) {
                const std::string n = std::to_string(k);
                El row = at(0, 45.0f * static_cast<float>(k), 100, 40).key("r" + n);
                row.push_child(at(0, 0, 100, 40).key("c" + n));
                stack.push_child(std::move(row));
              }
              return root_of({std::move(stack)});
            },
            scale) {
    auto& core = p.kit->core;
    veda::runtime::types::Stack stack;
    stack.rows = {id("r0"), id("r1"), id("r2")};
    stack.offsets = {{id("r0"), 0}, {id("r1"), 45}, {id("r2"), 90}};
    stack.gap = 5;
    core.motion.stacks[id("stack")] = stack;
    for (const char* r : {"r0", "r1", "r2"}) {
      zevo_zovi::growth::GrowTrack g;
      g.position = g.target = 40;
      core.motion.grow_tracks[id(r)] = g;
    }
  }
  veda::runtime::RuntimeCore& core() { return p.kit->core; }
  veda::runtime::types::NodeId id(std::string_view key) { return p.kit->core.tree.nodes[p.index(key)].id; }
  veda::runtime::types::Stack& stack() { return core().motion.stacks[id("stack")]; }
  zevo_zovi::growth::GrowTrack& track(std::string_view key) { return core().motion.grow_tracks[id(key)]; }
  float offset(std::string_view key) { return core().paint.tables.row_offset[p.index(key)]; }
};

TEST(PaintRows, AShiftTheListCarriedOverStaysOnTheDevicePixelGrid) {
  RowStack rs(2);
  auto& lists = rs.core().commit.virtual_lists;
  lists[rs.core().tree.nodes[rs.p.index("stack")].path].shift = 0.3f;
  rs.p.kit->build_now();
  EXPECT_EQ(rs.offset("stack"), 38.0f / 128);  // 64 × 2 × 0.3 = 38.4 rounds to 38
  EXPECT_NEAR(rs.offset("r1"), 0, 1e-4f) << "the rows keep their places within the list";
  EXPECT_NEAR(rs.core().paint.tables.row_extent[rs.p.index("stack")], 130 - 0.3f, 1e-4f);
}

TEST(PaintRows, ARowLetsGoOfItsGrowthOnlyOnceItAndEverythingInItHasSettled) {
  struct Case {
    const char* name;
    float target, position, velocity;
    std::uint32_t kind = 0;
    bool live = true;
    float least = 0;       // least duration: the tight tolerance
    float residual = 0;    // a ramp's residual
    bool child_entering = false;
    bool finished;
  };
  const Case cases[] = {
      {"closed within 1/128 and slow", 0, 1.0f / 256, 0.4f, 0, true, 0, 0, false, true},
      {"closing, 1/100 short", 0, 0.01f, 0, 0, true, 0, 0, false, false},
      {"closing at 0.6 points a second", 0, 0, 0.6f, 0, true, 0, 0, false, false},
      {"open, within 1/16 at 1.4 a second", 40, 39.95f, 1.4f, 0, true, 0, 0, false, true},
      {"open with a least duration, 0.05 short", 40, 39.95f, 0, 0, true, 0.2f, 0, false, false},
      {"a chase", 40, 40, 0, 2, true, 0, 0, false, false},
      {"not active", 40, 40, 0, 0, false, 0, 0, false, false},
      {"a residual left", 40, 40, 0, 0, true, 0, 0.02f, false, false},
      {"its content still entering", 40, 40, 0, 0, true, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowStack rs;
    auto& g = rs.track("r1");
    g.target = c.target;
    g.position = c.position;
    g.velocity = c.velocity;
    g.kind = c.kind;
    g.live = c.live;
    g.min_duration = c.least;
    // A fold whose content shift is its residual alone.
    g.ramp = 1;
    g.ramp_base = c.position + c.residual;
    if (c.child_entering) {
      rs.core().scene.reenter(rs.id("c1"));
      ASSERT_EQ(rs.core().scene.phase(rs.id("c1"))->kind, dovu_diradi::scene::Phase::Kind::Entering);
    }
    rs.p.kit->build_now();
    const auto& after = rs.track("r1");
    EXPECT_EQ(after.ramp == 0, c.finished);
    EXPECT_EQ(after.live, c.live && !c.finished);
  }
}

TEST(PaintRows, AGrowthValueFeathersWhatLayoutHasAndTheRowDoesNotShowYetUpToTheListsScale) {
  struct Case {
    const char* name;
    std::optional<float> list_scale;
    float position, target;
    bool in_window;
    float residual;
    float want;  // -1: at rest
  };
  // The row is laid out 40 high.
  const Case cases[] = {
      {"growing in, inside the window", 0.25f, 10, 40, true, 0, 0.25f},
      {"growing in, outside the window", 0.25f, 10, 40, false, 0, 0},
      {"aiming short of its layout", 0.25f, 30, 30, false, 0, 0.25f},
      {"aiming short, a larger scale", 20.0f, 30, 30, false, 0, 10},
      {"aiming short, no scale of its own", std::nullopt, 30, 30, false, 0, 1},
      {"a residual beyond the scale", 0.25f, 40, 40, false, 0.5f, 0.5f},
      {"at rest inside the window", 0.25f, 40, 40, true, 0, -1},
      {"shown whole inside the window", 0.25f, 39.995f, 40, true, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowStack rs(1, c.list_scale);
    auto& g = rs.track("r1");
    g.position = c.position;
    g.target = c.target;
    g.visible = c.in_window;
    if (c.residual > 0) {
      g.ramp = 1;
      g.ramp_base = c.position + c.residual;
    }
    rs.p.kit->build_now();
    EXPECT_FLOAT_EQ(rs.core().paint.tables.growth[rs.p.index("r1")], c.want);
  }
  // The builder keeps what it cannot use out.
  EXPECT_EQ(El().virtual_scale(-3).cold->virtual_spec->scale, 0);
  EXPECT_EQ(El().virtual_scale(2).virtual_scale(std::nanf("")).cold->virtual_spec->scale, 2);
}

TEST(PaintRows, ContentHeldInPlaceMovesBackByWhatItsRowMovedAndExtraShiftsAdd) {
  RowStack rs;
  auto& core = rs.core();
  // The first row grows in and shows 10 of its 40; its content stays where the full row has it.
  auto& g = rs.track("r0");
  g.position = 10;
  g.ramp = 1;
  g.ramp_base = 25;  // 25 - 10: 15 to take back
  // The second row's content follows at a factor: 25 + 40 × -0.5 = 5.
  auto& g1 = rs.track("r1");
  g1.ramp = 2;
  g1.ramp_base = 25;
  g1.ramp_slope = -0.5f;
  // The third's comes out negative and holds nothing.
  auto& g2 = rs.track("r2");
  g2.ramp = 1;
  g2.ramp_base = 30;
  rs.stack().shifts = {{rs.id("r2"), 7}, {999'999, 3}};
  core.motion.slide_paths = {{rs.id("r0"), "kept"}, {rs.id("r2"), "dropped"}};
  rs.p.kit->build_now();
  EXPECT_EQ(rs.offset("c0"), -15);
  EXPECT_EQ(rs.offset("c1"), -5);
  EXPECT_EQ(rs.offset("c2"), 0);
  EXPECT_EQ(rs.offset("r1"), -30) << "10 shown instead of 40 moves the rows below up";
  EXPECT_EQ(rs.offset("r2"), -30 + 7);
  ASSERT_EQ(core.motion.slide_paths.size(), 1u) << "only rows that hold content keep their paths";
  EXPECT_TRUE(core.motion.slide_paths.contains(rs.id("r0")));
  EXPECT_FALSE(core.motion.slide_paths.contains(rs.id("r2")));
  rs.p.expect_drawn("c0", {0, 10 - 15, 100, 40});
}

TEST(PaintRows, AJoinedRowKeepsItsGapToTheRowItMovesWith) {
  struct Case {
    const char* name;
    std::uint8_t tag;
    float pushed;           // what moves the second row away from the first
    float follows_moved;    // with tag 1: how far the row between them still has to go
    bool stale = false;     // the joined rows were laid out anew since
    float want;             // the second row's offset
  };
  // Laid out 5 apart; the join's own gap is 12.
  const Case cases[] = {
      {"beside: a gap inside the two stays", 0, 3, 0, false, 3},
      {"beside: a wider gap is held to the join's", 0, 20, 0, false, 7},
      {"beside: a narrower one to the laid-out", 0, -4, 0, false, 0},
      {"laid out anew: left alone", 0, 20, 0, true, 20},
      {"apart: the row between has arrived", 1, 20, 0, false, 0},
      {"apart: it has a whole row to go", 1, 20, 40, false, 20},
      {"apart: half way there", 1, 20, 20, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowStack rs;
    veda::runtime::types::Join j;
    j.tag = c.tag;
    j.tag_gap = 12;
    j.follows = rs.id("r2");
    j.first = rs.id("r0");
    j.first_node = rs.id("c0");
    j.first_height = 40;
    j.second = rs.id("r1");
    j.second_node = rs.id("c1");
    j.second_height = c.stale ? 30 : 40;
    rs.stack().joins = {j};
    rs.stack().shifts = {{rs.id("r1"), c.pushed}};
    if (c.follows_moved != 0) rs.stack().shifts.emplace_back(rs.id("r2"), c.follows_moved);
    rs.p.kit->build_now();
    EXPECT_NEAR(rs.offset("r1"), c.want, 1e-4f);
  }
}
