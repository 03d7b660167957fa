// The drawing order of records that share no pixel: the quads the planner sees, the order it
// plans for random lists, and frames on the Vulkan device drawn grouped by pipeline compared
// byte for byte with the same frames drawn in list order.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/batch.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>


namespace {

namespace inst = veda::render::instance;
namespace batch = veda::render::batch;
using render_test::Lavapipe;
using render_test::lavapipe;

inst::Instance box(float x, float y, float w, float h, std::array<float, 4> fill, float kind = 0, float soft = 0) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.radii = {3, 3, 3, 3};
  r.fill = fill;
  r.params = {0, kind, soft, 0};
  return r;
}

inst::Instance shadow(float x, float y, float w, float h, float blur) {
  return box(x, y, w, h, {0, 0, 0, 0.5f}, 1, blur);
}

// A box with a border draws with its kind's whole text, a pipeline of its own.
inst::Instance bordered(float x, float y, float w, float h, std::array<float, 4> fill) {
  auto r = box(x, y, w, h, fill);
  r.params[0] = 2;
  r.border = {0.1f, 0.1f, 0.4f, 1};
  return r;
}

// An inset shadow draws with the uber pipeline.
inst::Instance inset(float x, float y, float w, float h) { return box(x, y, w, h, {0.3f, 0.f, 0.f, 0.6f}, 3, 2); }

inst::Instance scope(float x, float y, float w, float h, float opacity) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, opacity};
  r.params = {0, 8, 0, 0};
  return r;
}

inst::Instance scope_end() {
  inst::Instance r;
  r.params = {0, 9, 0, 0};
  return r;
}

inst::Instance effect(float x, float y, float w, float h) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.clip = {x, y, x + w, y + h};
  r.params = {0, 12, 0, 0};
  return r;
}

// ---- the quads ----

TEST(OrderQuads, ReachFringeClipAndTurnsAsTheVertexStagePlacesThem) {
  struct Case {
    const char* name;
    inst::Instance record;
    batch::Quad quad;
  };
  auto clipped = box(10, 10, 40, 20, {1, 1, 1, 1});
  clipped.clip = {0, 0, 30, 100};
  auto turned = box(10, 10, 20, 20, {1, 1, 1, 1}, 2);
  turned.params[0] = 0.5f;
  auto odd = box(10.1f, 10, 20, 20, {1, 1, 1, 1});
  const float half = 0.5f * std::hypot(20.f, 20.f) + 1.f / 64;
  const Case cases[] = {
      {"a box reaches its half-pixel fringe", box(10, 10, 20, 10, {1, 1, 1, 1}), {9.5f, 9.5f, 30.5f, 20.5f, true, false}},
      {"a soft box reaches its softness", box(10, 10, 20, 10, {1, 1, 1, 1}, 0, 3), {7, 7, 33, 23, true, false}},
      {"a shadow reaches three times its blur", shadow(10, 10, 20, 10, 4), {-3, -3, 43, 33, true, false}},
      {"a glyph stops at its box", box(10, 10, 20, 10, {1, 1, 1, 1}, 2), {10, 10, 30, 20, true, false}},
      {"an image reaches half a pixel", box(10, 10, 20, 10, {1, 1, 1, 1}, 7), {9.5f, 9.5f, 30.5f, 20.5f, true, false}},
      {"a clip ends the quad half a pixel past it", clipped, {9.5f, 9.5f, 30.5f, 30.5f, true, false}},
      {"a turned glyph is bounded by its circle", turned, {20 - half, 20 - half, 20 + half, 20 + half, false, false}},
      {"an edge off the grid is not exact", odd, {9.6f, 9.5f, 30.6f, 30.5f, false, false}},
      {"a scope meets everything", scope(0, 0, 10, 10, 1), {0, 0, 0, 0, false, true}},
      {"an effect meets everything", effect(0, 0, 10, 10), {0, 0, 0, 0, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto q = batch::quad_of(c.record);
    EXPECT_EQ(q.anywhere, c.quad.anywhere);
    EXPECT_EQ(q.exact, c.quad.exact);
    if (c.quad.anywhere) continue;
    EXPECT_FLOAT_EQ(q.x0, c.quad.x0);
    EXPECT_FLOAT_EQ(q.y0, c.quad.y0);
    EXPECT_FLOAT_EQ(q.x1, c.quad.x1);
    EXPECT_FLOAT_EQ(q.y1, c.quad.y1);
  }
}

TEST(OrderQuads, ApartOnlyWhereNoPixelCentreCanBeShared) {
  struct Case {
    const char* name;
    batch::Quad a, b;
    bool apart;
  };
  const batch::Quad left{0, 0, 10.5f, 10, true, false};
  const Case cases[] = {
      {"edges meeting exactly: the fill rule gives the pixel to one", left, {10.5f, 0, 20, 10, true, false}, true},
      {"exact but crossing by a quarter pixel", left, {10.25f, 0, 20, 10, true, false}, false},
      {"meeting, one edge rounded: too close to tell", left, {10.5f, 0, 20, 10, false, false}, false},
      {"rounded edges far enough apart", {0, 0, 10.5f, 10, false, false}, {10.6f, 0, 20, 10, false, false}, true},
      {"side by side in y", left, {0, 10, 10, 20, true, false}, true},
      {"one inside the other", left, {2, 2, 4, 4, true, false}, false},
      {"without area it covers nothing", left, {2, 2, 2, 8, true, false}, true},
      {"anywhere meets a far quad", left, {0, 0, 0, 0, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch::apart(c.a, c.b), c.apart);
    EXPECT_EQ(batch::apart(c.b, c.a), c.apart);
  }
}

// ---- the plan ----

// Random windows of overlapping quads of a few keys: every pair that is not apart keeps its
// order, and the plan groups keys.
TEST(OrderPlan, PairsThatMeetKeepTheirOrderInRandomWindows) {
  std::mt19937 random(108);
  batch::Planner planner;
  std::vector<std::uint32_t> order;
  std::size_t changes_in_list = 0, changes_planned = 0;
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + random() % batch::WINDOW;
    const std::uint32_t keys_in = 1 + random() % 6;
    std::vector<batch::Quad> quads(n);
    std::vector<std::uint8_t> keys(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(random() % 1200) / 2, y = static_cast<float>(random() % 800) / 2;
      const float w = static_cast<float>(random() % (round % 3 == 0 ? 900 : 60)), h = static_cast<float>(random() % 40);
      quads[i] = {x, y, x + w, y + h, random() % 4 != 0, random() % 97 == 0};
      keys[i] = static_cast<std::uint8_t>(random() % keys_in);
    }
    planner.plan(quads, keys, static_cast<std::uint8_t>(random() % 8), order);
    ASSERT_EQ(order.size(), n);
    std::vector<std::uint32_t> at(n, n);
    for (std::uint32_t p = 0; p < n; ++p) {
      ASSERT_LT(order[p], n);
      ASSERT_EQ(at[order[p]], n) << "drawn twice";
      at[order[p]] = p;
    }
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = i + 1; j < n; ++j)
        if (!batch::apart(quads[i], quads[j])) {
          ASSERT_LT(at[i], at[j]) << "round " << round << ": " << i << ", " << j;
        }
    for (std::uint32_t p = 1; p < n; ++p) {
      changes_in_list += keys[p] != keys[p - 1];
      changes_planned += keys[order[p]] != keys[order[p - 1]];
    }
  }
  EXPECT_LT(changes_planned * 2, changes_in_list);
}

// ---- frames ----

// Two renderers on one device, one drawing in list order; the frames of each read back.
struct OrderRig {
  Lavapipe& gpu;
  static constexpr std::uint32_t W = 128, H = 96;
  std::unique_ptr<veda::render::Renderer> grouped, listed;
  rivi_rodu::atlas::Atlas atlas = rivi_rodu::atlas::Atlas::make();
  std::shared_ptr<gpu::Texture> target;

  explicit OrderRig(Lavapipe& g) : gpu(g) {
    for (auto* r : {&grouped, &listed}) {
      *r = veda::render::Renderer::new_classic(gpu.device, gpu::TextureFormat::Bgra8Unorm);
      (*r)->build_pinned();
    }
    listed->set_reorder(false);
    gpu::TextureDescriptor td;
    td.label = "order target";
    td.width = W;
    td.height = H;
    td.format = gpu::TextureFormat::Bgra8Unorm;
    td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST;
    target = gpu.device->create_texture(td);
  }

  // A whole frame, or with `kept` the renderer's kept image (a repaint of what changed).
  test_golden::Image frame(veda::render::Renderer& r, const std::vector<inst::Instance>& list, bool kept = false) {
    r.prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, W, H, r.srgb_blend());
    auto encoder = gpu.device->create_command_encoder({"order frame"});
    if (kept)
      r.draw_kept(encoder, target, {1, 1, 1, 1});
    else
      r.draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {1, 1, 1, 1}, std::nullopt);
    return render_test::submit_and_read(*gpu.device, *gpu.queue, r, std::move(encoder), target, W, H,
                                        "order readback");
  }

  // Draws the list with both; the bytes must agree. Answers the pipelines each bound.
  // A renderer's first frame finds the pinned pipelines it draws with; the order follows.
  std::pair<std::uint64_t, std::uint64_t> compare(const std::vector<inst::Instance>& list) {
    if (grouped->draw_stats().draws == 0) frame(*grouped, list);
    const auto a0 = grouped->draw_stats().pipelines, b0 = listed->draw_stats().pipelines;
    const auto a = frame(*grouped, list);
    const auto b = frame(*listed, list);
    EXPECT_EQ(a.pixels.size(), std::size_t{W} * H * 4);
    EXPECT_TRUE(a.pixels == b.pixels) << "the grouped frame differs from the listed one";
    return {grouped->draw_stats().pipelines - a0, listed->draw_stats().pipelines - b0};
  }
};

const std::array<float, 4> RED{0.8f, 0.1f, 0.1f, 1}, GREEN{0.1f, 0.6f, 0.2f, 0.7f}, BLUE{0.1f, 0.2f, 0.9f, 0.8f};

// Four kinds in turn, each with another pipeline: apart in a grid of `rows` from `top`, or
// stacked at one place.
std::vector<inst::Instance> kinds_in_turn(bool stacked, float top = 4, int rows = 4) {
  std::vector<inst::Instance> list{box(0, 0, 128, 96, {0.95f, 0.95f, 0.9f, 1})};
  for (int i = 0; i < 6 * rows; ++i) {
    const float x = stacked ? 30.f + static_cast<float>(i % 3) : static_cast<float>(i % 6) * 21 + 2;
    const float y = stacked ? 20.f + static_cast<float>(i % 4) : static_cast<float>(i / 6) * 23 + top;
    switch (i % 4) {
      case 0: list.push_back(box(x, y, 14, 12, RED)); break;
      case 1: list.push_back(bordered(x, y, 14, 12, GREEN)); break;
      case 2: list.push_back(inset(x, y, 14, 12)); break;
      default: list.push_back(box(x, y, 14, 12, BLUE, 0, 1.5f)); break;
    }
  }
  return list;
}

TEST(OrderFrames, GroupedFramesMatchListOrderByteForByte) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  struct Case {
    const char* name;
    std::vector<inst::Instance> list;
    bool batches;  // fewer pipelines bound than in list order
  };
  std::vector<Case> cases;
  cases.push_back({"disjoint records of four kinds batch", kinds_in_turn(false), true});
  cases.push_back({"overlapping records of different kinds keep their order", kinds_in_turn(true), false});
  {
    // The box after the shadow lies inside its blur but outside its box and fringe: drawn
    // before the shadow with the box before it, the shadow would darken it.
    auto list = kinds_in_turn(false, 50, 2);
    list.push_back(box(100, 10, 8, 8, RED));
    list.push_back(shadow(10, 8, 30, 20, 4));
    list.push_back(box(45, 12, 10, 10, RED));
    cases.push_back({"a shadow's reach counts as overlap", std::move(list), true});
  }
  {
    // Soft boxes two pixels from a bordered one, whose soft edges reach its pixels; a far box of
    // their kind drawn before.
    auto list = kinds_in_turn(false, 50, 2);
    for (int i = 0; i < 5; ++i) {
      const float x = static_cast<float>(i) * 25 + 2;
      list.push_back(box(x + 12, 40, 4, 4, BLUE));
      list.push_back(bordered(x, 10, 10, 20, GREEN));
      list.push_back(box(x + 12, 12, 10, 16, BLUE, 0, 3));
    }
    cases.push_back({"a soft edge's reach counts as overlap", std::move(list), true});
  }
  {
    auto list = kinds_in_turn(false);
    auto more = kinds_in_turn(false);
    list.push_back(scope(10, 10, 100, 70, 0.5f));
    list.insert(list.end(), more.begin() + 1, more.end());
    list.push_back(scope_end());
    list.insert(list.end(), more.begin() + 1, more.end());
    cases.push_back({"records stay on their side of a layer scope, inside its texture too", std::move(list), true});
  }
  {
    auto list = kinds_in_turn(false);
    auto more = kinds_in_turn(true);
    list.push_back(effect(0, 0, 128, 96));
    list.insert(list.end(), more.begin() + 1, more.end());
    cases.push_back({"records stay on their side of an effect slot", std::move(list), true});
  }
  {
    // A shadow whose middle its opaque box covers draws as bands around it.
    auto list = kinds_in_turn(false);
    list.push_back(shadow(20, 20, 80, 50, 3));
    list.push_back(box(20, 20, 80, 50, {0.9f, 0.9f, 1, 1}));
    const auto more = kinds_in_turn(false);
    list.insert(list.end(), more.begin() + 1, more.end());
    cases.push_back({"a covered shadow keeps its place and its bands", std::move(list), true});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderRig rig(gpu);
    const auto [grouped, listed] = rig.compare(c.list);
    if (c.batches)
      EXPECT_LT(grouped, listed);
    else
      EXPECT_EQ(grouped, listed);
  }
}

// An uber pipeline that a rest let go of, built again for the first record that needs it,
// draws the same bytes; records with pinned pipelines draw the same in the meantime.
TEST(OrderFrames, AnUberPipelineLetGoAtRestDrawsTheSameBytesBuiltAgain) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  OrderRig rig(gpu);
  rig.listed.reset();  // the device's store keeps a pipeline that another renderer holds
  auto& r = *rig.grouped;
  const auto mixed = kinds_in_turn(false);
  auto pinned = mixed;
  std::erase_if(pinned, [](const inst::Instance& i) { return i.params[1] == 3; });  // insets
  ASSERT_LT(pinned.size(), mixed.size());
  const auto with_insets = rig.frame(r, mixed);
  const auto without = rig.frame(r, pinned);
  EXPECT_FALSE(r.let_go_unused_ubers()) << "the insets drew with it since the last rest";
  EXPECT_TRUE(rig.frame(r, pinned).pixels == without.pixels);
  EXPECT_TRUE(r.let_go_unused_ubers());
  EXPECT_EQ(r.main_pipeline(), nullptr);
  EXPECT_TRUE(rig.frame(r, pinned).pixels == without.pixels);
  EXPECT_EQ(r.ubers_rebuilt(), 0u);
  EXPECT_TRUE(rig.frame(r, mixed).pixels == with_insets.pixels);
  EXPECT_EQ(r.ubers_rebuilt(), 1u);
  ASSERT_NE(r.main_pipeline(), nullptr);
  EXPECT_TRUE(r.main_pipeline()->is_valid());
}

TEST(OrderFrames, ChangesAndRepaintsDrawTheSameBytes) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  OrderRig rig(gpu);
  // Copies of the grid, each a little further right: more than one window.
  auto list = kinds_in_turn(false);
  for (int copy = 1; copy < 30; ++copy) {
    auto more = kinds_in_turn(false);
    for (auto& r : more) r.rect[0] += static_cast<float>(copy % 4);
    list.insert(list.end(), more.begin() + 1, more.end());
  }
  ASSERT_GT(list.size(), std::size_t{batch::WINDOW});
  // A third renderer repaints its kept image where the list changed.
  auto repainter = veda::render::Renderer::new_classic(gpu.device, gpu::TextureFormat::Bgra8Unorm);
  repainter->build_pinned();
  rig.compare(list);
  rig.frame(*repainter, list, true);
  rig.frame(*repainter, list, true);
  struct Step {
    const char* name;
    std::size_t index;
    void (*change)(inst::Instance&);
  };
  const Step steps[] = {
      {"a colour changes where the record sits in the ordered list", 5, [](inst::Instance& r) { r.fill = {0, 0, 0, 1}; }},
      {"a record moves onto others: the order is planned again", 7, [](inst::Instance& r) { r.rect[0] += 12; }},
      {"a record changes kind", 9, [](inst::Instance& r) { r.params = {0, 0, 0, 0}; }},
      {"a colour changes after the new plan", 14, [](inst::Instance& r) { r.fill = {1, 0.5f, 0, 1}; }},
      {"a record in the second window moves", 600, [](inst::Instance& r) { r.rect[1] += 9; }},
      {"a record in the second window changes kind", 610, [](inst::Instance& r) { r.params = {0, 1, 2, 0}; }},
      {"a colour in the second window", 620, [](inst::Instance& r) { r.fill = {0, 0.5f, 0.5f, 1}; }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change(list[s.index]);
    const auto [grouped, listed] = rig.compare(list);
    EXPECT_LT(grouped, listed);
    const auto whole = rig.frame(*rig.listed, list);
    const auto kept = rig.frame(*repainter, list, true);
    EXPECT_FALSE(repainter->last_repaint().whole);
    EXPECT_TRUE(whole.pixels == kept.pixels) << "the repaint differs from the whole frame";
  }
}

}  // namespace
