#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include <rizo_zozod/image_atlas.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/shaders.hpp>
#include <veda/render/layers.hpp>

#include "rig.hpp"

namespace {

using render_rig::lines_with;
using render_rig::Rig;
namespace inst = veda::render::instance;

// (destination offset, bytes) of every staged copy into the buffer with that label.
std::vector<std::pair<std::uint64_t, std::uint64_t>> copies_into(const std::vector<std::string>& log,
                                                                 const std::string& label) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  const std::string key = "-> '" + label + "' ";
  for (const auto& l : lines_with(log, key)) {
    unsigned long long at = 0, n = 0;
    if (std::sscanf(l.c_str() + l.find(key) + key.size(), "%llu, %llu", &at, &n) == 2) out.emplace_back(at, n);
  }
  return out;
}

using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(InstanceUpload, WritesOnlyChangedSpansMergedWithinABlock) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> changed;
    Spans writes;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"10 and 50 in one block", {10, 50}, {{10 * 128, 41 * 128}}},
      {"60 and 125 across blocks", {60, 125}, {{60 * 128, 66 * 128}}},
      {"60 and 126 too far apart", {60, 126}, {{60 * 128, 128}, {126 * 128, 128}}},
      {"the last record", {199}, {{199 * 128, 128}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto list = render_rig::rects(200);
    rig.frame(list);
    for (auto i : c.changed) list[i].fill[0] = 0.5f;
    EXPECT_EQ(copies_into(rig.frame(list), "instances"), c.writes);
    EXPECT_TRUE(rig.renderer->structure_unchanged());
  }
}

// The staged writes of a frame go in its own encoder ahead of its passes: one submission a
// frame, whole or a repaint of the kept image.
TEST(InstanceUpload, AFramesUploadsRideItsOwnSubmission) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "a kept repaint" : "a whole frame");
    Rig rig;
    auto list = render_rig::rects(40);
    std::uint32_t submits = 0;
    rig.recording.control->watch_submits([&](std::uint64_t, gpu::recording::SubmitStep step) {
      if (step == gpu::recording::SubmitStep::Returned) ++submits;
    });
    const auto draw = [&] {
      rig.prepare(list);
      auto encoder = rig.device->create_command_encoder({"frame"});
      if (kept) {
        rig.renderer->draw_kept_image(encoder, 64, 64, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 0});
      } else {
        rig.renderer->draw_load(encoder, rig.target->create_view({}), gpu::LoadOp::Clear, {0, 0, 0, 1}, std::nullopt);
      }
      rig.renderer->submit(*rig.queue, encoder);
      rig.device->poll({true, std::nullopt, std::nullopt});
    };
    draw();
    list[7].fill[0] = 0.5f;
    rig.fresh();
    submits = 0;
    draw();
    EXPECT_EQ(submits, 1u);
    EXPECT_EQ(copies_into(rig.fresh(), "instances"), (Spans{{7 * 128, 128}}));
    EXPECT_EQ(rig.renderer->last_repaint().whole, !kept);
    rig.recording.control->watch_submits(nullptr);
  }
}

TEST(InstanceUpload, GrowingPast256RecordsReplacesTheBufferAndWritesAll) {
  Rig rig;
  rig.frame(render_rig::rects(256));
  const auto log = rig.frame(render_rig::rects(300));
  EXPECT_EQ(rig.renderer->instance_capacity(), 512u);
  EXPECT_EQ(copies_into(log, "instances"), (Spans{{0, 300 * 128}}));
  EXPECT_EQ(lines_with(log, "draw 4 300 0 0").size(), 1u);
  // A shorter list after that is a change of count: nothing of it differs, nothing is written.
  EXPECT_EQ(copies_into(rig.frame(render_rig::rects(120)), "instances"), Spans{});
}

TEST(InstanceUpload, HintComparesOnlyItsRunsForItsOwnList) {
  Rig rig;
  auto list = render_rig::rects(200);
  rig.renderer->set_hint({7, std::nullopt});
  rig.frame(list);
  for (auto i : {3, 4, 5, 9, 20}) list[i].fill[1] = 0.25f;
  rig.renderer->set_hint({7, std::vector<std::uint32_t>{3, 4, 5, 9, 250}});
  EXPECT_EQ(copies_into(rig.frame(list), "instances"), (Spans{{3 * 128, 3 * 128}, {9 * 128, 128}}));
  // Another identity falls back to comparing everything: the unhinted change is found.
  rig.renderer->set_hint({8, std::vector<std::uint32_t>{3}});
  EXPECT_EQ(copies_into(rig.frame(list), "instances"), (Spans{{20 * 128, 128}}));
  // So does a frame without a hint, which also leaves the shadow unusable for the next hint.
  list[30].fill[1] = 0.25f;
  rig.frame(list);
  list[40].fill[1] = 0.25f;
  rig.renderer->set_hint({8, std::vector<std::uint32_t>{}});
  EXPECT_EQ(copies_into(rig.frame(list), "instances"), (Spans{{40 * 128, 128}}));
}

TEST(Globals, WrittenOnlyWhenAValueChanged) {
  Rig rig;
  auto first = copies_into(rig.frame({}), "globals");
  EXPECT_EQ(first, (Spans{{0, 8}, {16, 16}}));
  EXPECT_EQ(copies_into(rig.frame({}), "globals"), Spans{});
  rig.renderer->set_stops({1, 2});
  EXPECT_EQ(copies_into(rig.frame({}), "globals"), (Spans{{16, 16}}));
}

// A group over 20 x 20 at half opacity, and the record that closes a group.
inst::Instance group_open() {
  inst::Instance r;
  r.rect = {0, 0, 20, 20};
  r.fill = {0, 0, 0, 0.5f};
  r.params = {0, 8, 0, 0};
  return r;
}

inst::Instance group_close() {
  inst::Instance r;
  r.params = {0, 9, 0, 0};
  return r;
}

inst::Instance of_kind(float kind, float x = 0, float z = 0) {
  auto r = render_rig::rect(0, kind);
  r.params[0] = x;
  r.params[2] = z;
  return r;
}

TEST(BindRuns, GlyphsJoinOrLeaveImageRunsByPage) {
  Rig rig;
  std::vector<inst::Instance> list = {
      of_kind(0),           // image run 0
      of_kind(7, 1),        // image page 1
      of_kind(2, 0, 0),     // a page-0 glyph stays in the image's run
      of_kind(2, 0, 2),     // atlas page 2: page run 1
      of_kind(2, 0, 0),     // after a page run: image run 0
      of_kind(5),           // joins it
  };
  const auto log = rig.frame(list);
  using R = veda::render::BindRun;
  EXPECT_EQ(rig.renderer->bind_runs(),
            (std::vector<R>{{0, 1, false, 0}, {1, 3, false, 1}, {3, 4, true, 1}, {4, 6, false, 0}}));
  // Within a bind run, each kind draws with its own pinned pipeline.
  EXPECT_EQ(lines_with(log, "  draw "),
            (std::vector<std::string>{"  draw 4 1 0 0", "  draw 4 1 0 1", "  draw 4 1 0 2", "  draw 4 1 0 3",
                                      "  draw 4 1 0 4", "  draw 4 1 0 5"}));
  EXPECT_EQ(lines_with(log, "  set_bind_group ").size(), 4u);
  // Moving a glyph to another page is a change of structure: the runs follow.
  list[3].params[2] = 0;
  rig.frame(list);
  EXPECT_EQ(rig.renderer->bind_runs(), (std::vector<R>{{0, 1, false, 0}, {1, 6, false, 1}}));
}

TEST(PinRuns, RunsOfOneKindDrawWithItsPinnedPipeline) {
  Rig rig;
  auto bordered = of_kind(0, 2);
  auto continuous = of_kind(7);
  continuous.radii = {-4, -4, -4, -4};
  std::vector<inst::Instance> list = {of_kind(0), of_kind(0), of_kind(1), of_kind(5), bordered,
                                      of_kind(2), continuous, of_kind(7)};
  const auto log = rig.frame(list);
  using P = veda::render::PinRun;
  EXPECT_EQ(rig.renderer->pin_runs(),
            (std::vector<P>{{0, 2, 0}, {2, 3, 1}, {3, 4, -1}, {4, 5, 10}, {5, 6, 2}, {6, 7, 7}, {7, 8, 3}}));
  // Made when first needed.
  for (std::size_t pin : {0, 1, 2, 3, 7, 10}) EXPECT_NE(rig.renderer->pinned_pipeline(pin), nullptr) << pin;
  for (std::size_t pin : {4, 5, 6}) EXPECT_EQ(rig.renderer->pinned_pipeline(pin), nullptr) << pin;
  EXPECT_EQ(lines_with(log, "  set_pipeline "),
            (std::vector<std::string>{"  set_pipeline 'uber box'", "  set_pipeline 'uber shadow'", "  set_pipeline 'uber'",
                                      "  set_pipeline 'uber box bordered'", "  set_pipeline 'uber glyph'",
                                      "  set_pipeline 'uber image any'", "  set_pipeline 'uber image'"}));
  EXPECT_EQ(lines_with(log, "  draw "),
            (std::vector<std::string>{"  draw 4 2 0 0", "  draw 4 1 0 2", "  draw 4 1 0 3", "  draw 4 1 0 4",
                                      "  draw 4 1 0 5", "  draw 4 1 0 6", "  draw 4 1 0 7"}));
  // A rounded clip is no structure of the uber pipeline's, but it moves the box to its kind's
  // whole text where its corners reach the box; one whose corners lie far away leaves it plain.
  list[1].clip = {0, 0, 8, 8};
  list[1].fade[3] = inst::pack_clip_radii(list[1].clip, {2, 2, 2, 2});
  list[1].fill[0] = 0.5f;
  rig.frame(list);
  EXPECT_EQ(rig.renderer->pin_runs()[0], (P{0, 1, 0}));
  EXPECT_EQ(rig.renderer->pin_runs()[1], (P{1, 2, 4}));
  list[1].clip = {-40, -40, 48, 48};
  list[1].fade[3] = inst::pack_clip_radii(list[1].clip, {8, 8, 8, 8});
  rig.frame(list);
  EXPECT_EQ(rig.renderer->pin_runs()[0], (P{0, 2, 0}));
}

// A renderer's first second of frames draws with the uber pipeline alone: pinned pipelines are
// asked for from the next frame on, and one another renderer already made is used at once.
TEST(PinRuns, PinnedPipelinesWaitForTheFirstSecondOfFrames) {
  Rig rig({}, gpu::TextureFormat::Bgra8Unorm, false);
  std::size_t compiled = 0;
  const auto make = [&] {
    auto r = veda::render::Renderer::new_classic(rig.device, gpu::TextureFormat::Bgra8Unorm);
    r->set_pin_spawn([&](std::function<void()> job) {
      ++compiled;
      job();
    });
    return r;
  };
  rig.renderer = make();
  const std::vector<inst::Instance> list = {of_kind(0), of_kind(0)};
  for (std::uint32_t frame = 1; frame <= veda::render::PIN_AFTER_FRAMES; ++frame) {
    const auto log = rig.frame(list);
    ASSERT_EQ(lines_with(log, "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber'"})) << frame;
  }
  EXPECT_EQ(compiled, 0u);
  EXPECT_EQ(rig.renderer->pinned_pipeline(0), nullptr);
  EXPECT_EQ(lines_with(rig.frame(list), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber box'"}));
  EXPECT_EQ(compiled, 1u);
  // A second renderer on the device takes the box's pipeline in its first frame.
  rig.renderer = make();
  EXPECT_EQ(lines_with(rig.frame(list), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber box'"}));
  EXPECT_EQ(compiled, 1u);
}

// A renderer made before its window is warmed with the programs that window draws: each
// compiles once, for the target format and, with layers, for the layer textures', and the
// first frame draws with them. A kind it was not warmed with still waits for the frames.
TEST(PinRuns, AWarmedRendererDrawsItsFirstFrameWithWhatItWasWarmedWith) {
  struct Case {
    bool layers;
    std::vector<std::size_t> pins;
    std::size_t compiles;
  };
  const Case cases[] = {{false, {0}, 1}, {true, {0}, 2}, {true, {0, 1}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.layers << " " << c.pins.size());
    Rig rig({}, gpu::TextureFormat::Bgra8UnormSrgb, false);
    std::size_t compiled = 0;
    rig.renderer = veda::render::Renderer::new_classic(rig.device, gpu::TextureFormat::Bgra8UnormSrgb);
    rig.renderer->set_pin_spawn([&](std::function<void()> job) {
      ++compiled;
      job();
    });
    rig.renderer->warm(c.layers, c.pins);
    EXPECT_EQ(compiled, c.compiles);
    EXPECT_EQ(rig.renderer->pipeline_for(gpu::TextureFormat::Rgba16Float) != nullptr, c.layers);
    EXPECT_EQ(rig.renderer->pinned_pipeline(gpu::TextureFormat::Rgba16Float, 0) != nullptr, c.layers);
    const std::vector<inst::Instance> boxes = {of_kind(0), of_kind(0)};
    EXPECT_EQ(lines_with(rig.frame(boxes), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber box'"}));
    EXPECT_EQ(compiled, c.compiles);
    const std::vector<inst::Instance> glyphs = {of_kind(2), of_kind(2)};
    EXPECT_EQ(lines_with(rig.frame(glyphs), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber'"}));
    EXPECT_EQ(compiled, c.compiles);
  }
}

// A window that redraws rarely but whole: its first frames that together cover
// PIN_AFTER_PIXELS draw with the uber pipeline, the next one with the pinned pipelines, long
// before the frame count is reached. What lies outside the target counts for nothing.
TEST(PinRuns, FramesThatCoverMuchAskForPinnedPipelinesEarly) {
  Rig rig({}, gpu::TextureFormat::Bgra8Unorm, false);
  rig.renderer = veda::render::Renderer::new_classic(rig.device, gpu::TextureFormat::Bgra8Unorm);
  rig.renderer->set_pin_spawn([](std::function<void()> job) { job(); });
  // Each box reaches past the 64 x 64 target on every side; the one far outside adds nothing.
  auto whole = of_kind(0);
  whole.rect = {-10, -10, 84, 84};
  auto outside = of_kind(0);
  outside.rect = {5000, 5000, 1000, 1000};
  std::vector<inst::Instance> list(1000, whole);
  list.push_back(outside);
  const std::uint64_t per_frame = 1000 * 64 * 64;
  const auto uber_frames = static_cast<std::uint32_t>(veda::render::PIN_AFTER_PIXELS / per_frame);
  ASSERT_LT(uber_frames + 1, veda::render::PIN_AFTER_FRAMES);
  for (std::uint32_t frame = 1; frame <= uber_frames; ++frame)
    ASSERT_EQ(lines_with(rig.frame(list), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber'"}))
        << frame;
  EXPECT_EQ(lines_with(rig.frame(list), "  set_pipeline "), (std::vector<std::string>{"  set_pipeline 'uber box'"}));
}

// A layer's composite covers every texel of its texture: it draws with the text pinned to
// composites, the plain one unless its clip has offsets, stops or rounding or the composite is
// turned or holed, in the frame's pass and in an enclosing layer's; inside an additive layer it
// keeps the plus-lighter pipeline.
TEST(PinRuns, LayerCompositesDrawWithTheTextPinnedToThem) {
  auto layer = [](float opacity, float additive = 0) {
    inst::Instance r;
    r.rect = {0, 0, 20, 20};
    r.fill = {0, 0, 0, opacity};
    r.params = {additive, 8, 0, 0};
    return r;
  };
  const inst::Instance close = group_close();
  auto rounded = layer(0.5f);
  rounded.clip = {0, 0, 20, 20};
  rounded.fade[3] = inst::pack_clip_radii({0, 0, 20, 20}, {4, 4, 4, 4});
  auto turned = layer(0.5f);
  turned.border = {0, 0.3f, 10, 10};
  auto holed = layer(0.5f);
  holed.radii = {10, 10, 2, 6};
  struct Case {
    const char* name;
    std::vector<inst::Instance> list;
    std::vector<std::string> draws;  // the pipeline of each draw, innermost texture first
  };
  const Case cases[] = {
      {"a faded layer", {layer(0.5f), render_rig::rect(2), close}, {"'uber box'", "'uber layer'"}},
      {"a rounded clip", {rounded, render_rig::rect(2), close}, {"'uber box'", "'uber layer any'"}},
      {"a turned layer", {turned, render_rig::rect(2), close}, {"'uber box'", "'uber layer any'"}},
      {"a layer with a hole", {holed, render_rig::rect(2), close}, {"'uber box'", "'uber layer any'"}},
      {"nested",
       {layer(0.5f), layer(0.5f), render_rig::rect(2), close, close},
       {"'uber box'", "'uber layer'", "'uber layer'"}},
      {"inside an additive layer",
       {layer(0.5f, 1), layer(0.5f), render_rig::rect(2), close, close},
       {"'uber box'", "'uber'", "'uber layer'"}},  // the plus-lighter pipeline
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<std::string> draws;
    std::string pipeline;
    for (const auto& l : rig.frame(c.list)) {
      if (l.rfind("  set_pipeline ", 0) == 0) pipeline = l.substr(15);
      if (l.rfind("  draw ", 0) == 0) draws.push_back(pipeline);
    }
    EXPECT_EQ(draws, c.draws);
  }
}

// A whole frame composites a group texture as it is while the texture holds the group's
// records as they are and nothing under them changed (an image page written); one with an
// effect inside, which draws what no record says, is drawn every frame.
TEST(LayerHold, AGroupTextureIsDrawnAgainOnlyWhenWhatItHoldsChanges) {
  const inst::Instance group = group_open();
  inst::Instance inner = group;
  inner.rect = {4, 4, 8, 8};
  const inst::Instance close = group_close();
  auto effect_slot = [] {
    inst::Instance r;
    r.rect = {2, 2, 4, 4};
    r.params = {0, 12, 0, 0};
    r.clip = {2, 2, 6, 6};
    return r;
  };
  auto image_page = [] {
    std::vector<rizo_zozod::pixels::ImagePage> pages(1);
    pages[0].width = pages[0].height = 4;
    pages[0].pixels.assign(64, 0x40);
    pages[0].dirty = {true, 0, 4};
    return pages;
  };
  struct Step {
    const char* name;
    std::function<void(std::vector<inst::Instance>&, Rig&)> change;
    std::size_t passes;  // of layer textures drawn
  };
  const Step steps[] = {
      {"nothing changes", [](auto&, auto&) {}, 0},
      {"the group fades", [](auto& l, auto&) { l[0].fill[3] = 0.4f; }, 0},
      {"a record in the inner group changes", [](auto& l, auto&) { l[3].fill[0] = 0.5f; }, 2},
      {"the inner group fades", [](auto& l, auto&) { l[2].fill[3] = 0.4f; }, 1},
      {"the inner group goes in place", [](auto& l, auto&) { l[2].fill[3] = 1; }, 1},
      {"an image page is written",
       [&](auto&, auto& rig) {
         auto pages = image_page();
         rig.renderer->upload_images(pages);
       },
       1},
      {"an effect slot joins the group", [&](auto& l, auto&) { l.insert(l.begin() + 1, effect_slot()); }, 1},
      {"the group fades with it", [](auto& l, auto&) { l[0].fill[3] = 0.3f; }, 1},
  };
  Rig rig;
  std::vector<inst::Instance> list{group, render_rig::rect(2), inner, render_rig::rect(5), close, close};
  rig.frame(list);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(list, rig);
    const auto log = rig.frame(list);
    EXPECT_EQ(lines_with(log, "render pass 'isolated group'").size(), step.passes);
    EXPECT_EQ(lines_with(log, "render pass 'frame'").size(), 1u);
  }
}

// A group texture's projection and composite record go up only when they change: a frame that
// changes nothing writes neither (and so submits nothing), a fade only the composite, a move of
// what it holds both; after a lost upload both go up again.
TEST(LayerUpload, AGroupsProjectionAndCompositeAreWrittenOnlyWhenTheyChange) {
  const inst::Instance group = group_open();
  const inst::Instance close = group_close();
  const std::vector<inst::Instance> list{group, render_rig::rect(2), close};
  // Record n of the list, and the composite in the group's own buffer, also labelled "instances".
  const auto record = [](std::uint64_t n) { return std::pair<std::uint64_t, std::uint64_t>{n * 128, 128}; };
  struct Step {
    const char* name;
    std::function<void(std::vector<inst::Instance>&)> change;
    Spans projection;
    Spans instances;
  };
  const Step steps[] = {
      {"nothing changes", [](auto&) {}, {}, {}},
      {"the group fades", [](auto& l) { l[0].fill[3] = 0.4f; }, {}, {record(0), record(0)}},
      {"what it holds moves", [](auto& l) { l[1].rect[0] = 8; }, {{0, 16}}, {record(0), record(1)}},
  };
  const auto sorted = [](Spans s) {
    std::sort(s.begin(), s.end());
    return s;
  };
  {
    Rig rig;
    auto changing = list;
    rig.frame(changing);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      step.change(changing);
      const auto log = rig.frame(changing);
      EXPECT_EQ(copies_into(log, "layer projection"), step.projection);
      EXPECT_EQ(sorted(copies_into(log, "instances")), step.instances);
    }
  }
  SCOPED_TRACE("a lost upload");
  Rig rig;
  rig.recording.control->fail_mapping(1);
  rig.frame(list);
  ASSERT_EQ(rig.renderer->staging_lost(), 1u);
  rig.atlas.outlines.dirty = {};
  const auto log = rig.frame(list);
  EXPECT_EQ(copies_into(log, "layer projection"), (Spans{{0, 16}}));
  EXPECT_EQ(sorted(copies_into(log, "instances")), (Spans{record(0), {0, 3 * 128}}));
}

// The pinned pipelines a kept group texture was drawn with stay through a rest, as though the
// frame had drawn it.
TEST(LayerHold, ARestKeepsThePinnedPipelinesOfAKeptTexture) {
  const inst::Instance group = group_open();
  const inst::Instance close = group_close();
  Rig rig;
  std::vector<inst::Instance> list{group, render_rig::rect(2), close};
  rig.frame(list);
  ASSERT_NE(rig.renderer->pinned_pipeline(gpu::TextureFormat::Rgba16Float, 0), nullptr);
  list[0].fill[3] = 0.4f;
  ASSERT_TRUE(lines_with(rig.frame(list), "render pass 'isolated group'").empty());
  veda::render::layers::CacheTable table;
  rig.renderer->give_back(false, table);
  EXPECT_NE(rig.renderer->pinned_pipeline(gpu::TextureFormat::Rgba16Float, 0), nullptr);
  EXPECT_NE(rig.renderer->pinned_pipeline(gpu::TextureFormat::Bgra8Unorm, veda::render::shaders::LAYER_PIN), nullptr);
}

TEST(DrawLoad, EmptyListClearsTheTargetAndDrawsNothing) {
  Rig rig;
  const auto log = rig.frame({});
  EXPECT_EQ(lines_with(log, "render pass 'frame'").size(), 1u);
  EXPECT_EQ(lines_with(log, "  clear 'target'").size(), 1u);
  EXPECT_TRUE(lines_with(log, "  draw ").empty());
}

TEST(StagingLoss, NextFrameUploadsEverythingAgain) {
  Rig rig;
  const auto list = render_rig::rects(100);
  rig.recording.control->fail_mapping(1);
  rig.frame(list);
  ASSERT_EQ(rig.renderer->staging_lost(), 1u);
  rig.atlas.outlines.dirty = {};
  const auto log = rig.frame(list);
  EXPECT_EQ(copies_into(log, "instances"), (Spans{{0, 100 * 128}}));
  EXPECT_EQ(copies_into(log, "globals"), (Spans{{0, 8}, {16, 16}}));
  EXPECT_TRUE(rig.atlas.outlines.dirty.pending);
  // Recovered: the frame after that writes nothing.
  EXPECT_EQ(copies_into(rig.frame(list), "instances"), Spans{});
}

// A surface renderer that marks each surface it draws in the pass's log.
struct MarkingSurfaces : veda::render::surfaces::SurfaceRenderer {
  std::vector<std::string>* notes;
  explicit MarkingSurfaces(std::vector<std::string>* n) : notes(n) {}
  void set_srgb_blend(bool) override {}
  void set_staging(veda_staging::Staging*) override {}
  void add_format(gpu::Device&, gpu::TextureFormat) override {}
  void add_plus_lighter(gpu::Device&, gpu::TextureFormat) override {}
  std::vector<std::uint32_t> at;
  void prepare(gpu::Device&, gpu::Queue&, std::span<const veda_media::SurfaceDraw> draws, std::uint32_t,
               std::uint32_t) override {
    notes->push_back("prepare " + std::to_string(draws.size()));
    at.clear();
    for (const auto& d : draws) at.push_back(d.position);
  }
  std::span<const std::uint32_t> positions() const override { return at; }
  void draw_main(gpu::RenderPass& pass, std::uint32_t, gpu::TextureFormat) override {
    pass.set_blend_constant({});
  }
  void draw_isolated(gpu::RenderPass& pass, std::uint32_t, gpu::TextureFormat, bool) override {
    pass.set_blend_constant({});
  }
  std::optional<gpu::PassTimestampWrites> timestamp_writes() override { return std::nullopt; }
  void submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder) override {
    notes->push_back("submit");
    queue.submit({encoder->finish()});
  }
};

// Surface draws at those instance positions.
std::vector<veda_media::SurfaceDraw> draws_at(std::initializer_list<std::uint32_t> positions) {
  std::vector<veda_media::SurfaceDraw> out;
  for (auto p : positions) {
    veda_media::SurfaceDraw d;
    d.position = p;
    out.push_back(d);
  }
  return out;
}

struct ManualBuild : veda::render::surfaces::Build {
  bool* done;
  std::vector<std::string>* notes;
  ManualBuild(bool* d, std::vector<std::string>* n) : done(d), notes(n) {}
  std::unique_ptr<veda::render::surfaces::SurfaceRenderer> finish() override {
    if (!*done) return nullptr;
    return std::make_unique<MarkingSurfaces>(notes);
  }
};

TEST(Surfaces, DrawnBetweenInstancesOnceTheirRendererIsBuilt) {
  Rig rig;
  std::vector<std::string> notes;
  bool done = false;
  rig.renderer->set_surface_factory(
      {[&](gpu::Device&, gpu::TextureFormat, std::shared_ptr<zevo_zovi::live::Wake>) {
         return std::make_unique<ManualBuild>(&done, &notes);
       },
       nullptr});
  const auto list = render_rig::rects(20);
  const auto at = draws_at({7});
  auto frame = [&] {
    rig.renderer->build_surfaces(*rig.device, 1, nullptr);
    rig.renderer->prepare_surfaces(*rig.device, *rig.queue, at, 64, 64);
    auto log = rig.frame(list);
    return lines_with(log, "  ");
  };
  const auto building = frame();
  EXPECT_TRUE(lines_with(building, "blend_constant").empty());
  EXPECT_EQ(lines_with(building, "  draw "), std::vector<std::string>{"  draw 4 20 0 0"});
  done = true;
  const auto built = frame();
  const std::vector<std::string> expected = {"  draw 4 7 0 0", "  set_blend_constant", "  draw 4 13 0 7"};
  std::vector<std::string> marks;
  for (const auto& l : built)
    if (l.starts_with("  draw ") || l == "  set_blend_constant") marks.push_back(l);
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(notes, (std::vector<std::string>{"prepare 1", "submit"}));
}

TEST(Surfaces, EndInclusiveRangeDrawsASurfaceAtItsEnd) {
  Rig rig;
  std::vector<std::string> notes;
  rig.renderer->set_surface_factory(
      {nullptr, [&](gpu::Device&, gpu::TextureFormat) { return std::make_unique<MarkingSurfaces>(&notes); }});
  const auto at = draws_at({20});
  rig.renderer->prepare_surfaces(*rig.device, *rig.queue, at, 64, 64);
  const auto list = render_rig::rects(20);
  rig.fresh();
  rig.prepare(list);
  for (bool inclusive : {false, true}) {
    auto encoder = rig.device->create_command_encoder({"frame"});
    auto pass = veda::render::pass::ActivePass::owned(encoder, rig.target->create_view({}), "frame", std::nullopt);
    rig.renderer->draw_plain(pass, gpu::TextureFormat::Bgra8Unorm, 0, 20, false, 0, inclusive, [](auto&&...) {});
    pass.end();
    rig.queue->submit({encoder->finish()});
  }
  const auto log = rig.fresh();
  EXPECT_EQ(lines_with(log, "set_blend_constant").size(), 1u);
  EXPECT_EQ(lines_with(log, "  draw 4 20 0 0").size(), 2u);
}

struct EffectFrame {
  Rig rig;
  std::vector<std::string> phases;
  std::vector<std::string> draw(float backdrop, std::array<float, 4> clip) {
    std::vector<inst::Instance> list = {render_rig::rect(0), of_kind(12, backdrop), render_rig::rect(1)};
    list[1].clip = clip;
    rig.fresh();
    rig.prepare(list);
    auto encoder = rig.device->create_command_encoder({"frame"});
    auto pass = veda::render::pass::ActivePass::owned(encoder, rig.target->create_view({}), "frame", std::nullopt,
                                                      gpu::LoadOp::Clear);
    rig.renderer->draw_with_effects(pass, gpu::TextureFormat::Bgra8Unorm, 0, 3, false, 0,
                                    [&](veda::render::pass::EffectPhase p, const veda::render::pass::EffectSite& s,
                                        gpu::CommandEncoder*, gpu::RenderPass*) {
                                      phases.push_back(std::to_string(static_cast<int>(p)) +
                                                       (s.backdrop ? " backdrop" : ""));
                                    });
    pass.end();
    rig.queue->submit({encoder->finish()});
    return lines_with(rig.fresh(), "");
  }
};

TEST(EffectSlots, SplitThePassOnlyForABackdrop) {
  struct Case {
    const char* name;
    float backdrop;
    std::array<float, 4> clip;
    std::vector<std::string> log;
    std::vector<std::string> phases;
  };
  // The boxes draw with their pinned pipeline, the slot with the uber pipeline.
  const std::vector<std::string> draws = {"  set_pipeline 'uber box'", "  set_vertex_buffer 0 'instances' 0",
                                          "  set_bind_group 0 'uber'", "  draw 4 1 0 0", "  set_pipeline 'uber'",
                                          "  draw 4 1 0 1"};
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<std::string> tail = {"  set_pipeline 'uber box'", "  set_vertex_buffer 0 'instances' 0",
                                         "  set_bind_group 0 'uber'", "  draw 4 1 0 2"};
  const std::vector<std::string> scissored = {"  set_scissor_rect 7 8 18 16", "  set_viewport 0 0 64 64",
                                              "  set_scissor_rect 0 0 64 64"};
  const Case cases[] = {
      {"no backdrop", 0, {7.5f, 8, 24.2f, 24}, join({{"render pass 'frame' 64x64", "  clear 'target' to (0, 0, 0, 0)"}, draws, scissored, tail}), {"1"}},
      {"backdrop", 1, {7.5f, 8, 24.2f, 24},
       join({{"render pass 'frame' 64x64", "  clear 'target' to (0, 0, 0, 0)"}, draws,
             {"copy_texture_to_texture 'target' -> 'effect backdrop' 64x64", "render pass 'frame' 64x64", "  load 'target'",
              "  set_viewport 0 0 64 64"},
             scissored, tail}),
       {"0 backdrop", "1"}},
      {"empty clip", 1, {70, 8, 80, 24}, join({{"render pass 'frame' 64x64", "  clear 'target' to (0, 0, 0, 0)"}, draws, tail}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EffectFrame f;
    f.rig.fresh();
    auto log = f.draw(c.backdrop, c.clip);
    std::erase_if(log, [](const std::string& l) { return l.starts_with("copy_buffer_to_buffer") || l.starts_with("write"); });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(f.phases, c.phases);
  }
}

}  // namespace

namespace {

TEST(DrawRangeDeathTest, StopsWhenABoundarySplitsALayerScope) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Rig rig;
  std::vector<inst::Instance> list = {render_rig::rect(0), of_kind(8), render_rig::rect(1), of_kind(9),
                                      render_rig::rect(2)};
  rig.prepare(list);
  auto encoder = rig.device->create_command_encoder({"frame"});
  auto pass = encoder->begin_render_pass({"frame", {{rig.target->create_view({}), gpu::LoadOp::Clear, {}, gpu::StoreOp::Store}}, std::nullopt});
  rig.renderer->draw_range(*pass, gpu::TextureFormat::Bgra8Unorm, 0, 1);   // before the scope
  rig.renderer->draw_range(*pass, gpu::TextureFormat::Bgra8Unorm, 1, 5);   // the whole scope
  EXPECT_DEATH(rig.renderer->draw_range(*pass, gpu::TextureFormat::Bgra8Unorm, 0, 2),
               "draw_range must not split a layer scope");
  EXPECT_DEATH(rig.renderer->draw_range(*pass, gpu::TextureFormat::Bgra8Unorm, 2, 5),
               "draw_range must not split a layer scope");
  pass->end();
}

}  // namespace
