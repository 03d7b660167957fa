// Breakers of optional features on a recording device that refuses pipelines, and the report
// of uncaptured errors.
#include <gmock/gmock.h>

#include <veda/render/breaker.hpp>
#include <veda/render/gpu_loss.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include "render_rig.hpp"
#include "rig.hpp"

#include <fmt/format.h>

#include <span>

namespace veda::render {
namespace {

using breaker::Action;
using breaker::State;

using BreakerRig = render_test::Rig;

// Builds one pipeline per feature, as the renderer's would, and keeps what was dropped.
class FakeFeatures : public breaker::Feature {
 public:
  static constexpr const char* LABELS[] = {"uber Rgba16Float", "plus-lighter", "layer blur"};
  explicit FakeFeatures(BreakerRig& rig) : module(rig.module()), layout(rig.layout()) {}
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::PipelineLayout> layout;
  std::vector<std::string> calls;
  void build_feature(gpu::Device& device, std::size_t index) override {
    calls.push_back(fmt::format("build {}", index));
    gpu::RenderPipelineDescriptor d;
    d.label = LABELS[index];
    d.layout = layout;
    d.vertex.module = module;
    d.vertex.entry_point = "vs";
    device.create_render_pipeline(d);
  }
  void drop_feature(std::size_t index, bool failed) override {
    calls.push_back(fmt::format("drop {}{}", index, failed ? " failed" : ""));
  }
};

std::string refusal_text(const char* label) {
  return gpu::make_error(gpu::ErrorFilter::Validation, "Device::create_render_pipeline", label,
                         "refused by the test")
      .message;
}

TEST(Breakers, ARefusedFeatureReportsOnceAndIsNeverRebuilt) {
  for (std::size_t index : {breaker::OFFSCREEN_LAYERS, breaker::PLUS_LIGHTER}) {
    SCOPED_TRACE(index);
    BreakerRig rig;
    gpu::recording::Refusal refusal;
    refusal.label = FakeFeatures::LABELS[index];
    rig.rec.control->refuse_pipeline(refusal);
    Breakers breakers;
    FakeFeatures features(rig);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame)
      breakers.run(*rig.device, index, breaker::Demand{}, features);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              fmt::format("veda: a pipeline the GPU refused ({}); {}\n",
                          refusal_text(FakeFeatures::LABELS[index]),
                          breaker::FEATURE_TEXTS[index]));
    EXPECT_EQ(breakers.state(index), State::Failed);
    EXPECT_THAT(features.calls, testing::ElementsAre(fmt::format("build {}", index),
                                                     fmt::format("drop {} failed", index)));
  }
  EXPECT_EQ(breaker::FEATURE_TEXTS[0],
            "isolated layers draw straight into their parent, without their opacity, blur, clip "
            "or turn");
}

TEST(Breakers, ABuiltFeaturePassesUntilReset) {
  BreakerRig rig;
  Breakers breakers;
  FakeFeatures features(rig);
  breakers.run(*rig.device, breaker::LAYER_BLUR, breaker::Demand{}, features);
  breakers.run(*rig.device, breaker::LAYER_BLUR, breaker::Demand{}, features);
  EXPECT_EQ(breakers.state(breaker::LAYER_BLUR), State::Passed);
  breakers.run(*rig.device, breaker::LAYER_BLUR, breaker::Reset{}, features);
  EXPECT_EQ(breakers.state(breaker::LAYER_BLUR), State::Untried);
  breakers.run(*rig.device, breaker::LAYER_BLUR, breaker::Demand{}, features);
  EXPECT_THAT(features.calls, testing::ElementsAre("build 2", "drop 2", "build 2"));
  EXPECT_EQ(breakers.state(breaker::OFFSCREEN_LAYERS), State::Untried);
}

TEST(Breakers, PendingChecksAndStaleAnswers) {
  Breakers breakers;
  auto health = std::make_shared<Health>();
  EXPECT_EQ(breakers.step(0, breaker::Checked{health}), Action{});
  EXPECT_EQ(breakers.state(0), State::Checking);
  EXPECT_EQ(breakers.at(0).generation, 1u);
  EXPECT_FALSE(Health::answered(breakers.at(0)));  // nothing in yet

  EXPECT_EQ(breakers.step(0, breaker::Answered{7, "late"}), Action{});  // stale
  EXPECT_EQ(breakers.step(0, breaker::Demand{}), Action{});
  EXPECT_EQ(breakers.state(0), State::Checking);

  health->fill("out of memory");
  auto answer = Health::answered(breakers.at(0));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, 1u);
  EXPECT_FALSE(Health::answered(breakers.at(0)));  // taken
  EXPECT_EQ(breakers.step(0, breaker::Answered{answer->first, answer->second}),
            (Action{Action::Kind::Failed, "out of memory"}));
  EXPECT_EQ(breakers.state(0), State::Failed);

  // A second pending check gets the next generation; a reset releases it.
  EXPECT_EQ(breakers.step(1, breaker::Checked{std::make_shared<Health>()}), Action{});
  EXPECT_EQ(breakers.at(1).generation, 2u);
  EXPECT_EQ(breakers.step(1, breaker::Reset{}), (Action{Action::Kind::Disable, {}}));
  EXPECT_EQ(breakers.at(1).health, nullptr);
  EXPECT_EQ(breakers.step(1, breaker::Answered{2, std::nullopt}), Action{});
  EXPECT_EQ(breakers.state(1), State::Untried);
}

TEST(Breakers, CheckedTakesTheFirstErrorInPopOrder) {
  BreakerRig rig;
  EXPECT_EQ(breaker::checked(*rig.device, [] {}), std::nullopt);
  const auto answer = breaker::checked(*rig.device, [&] {
    gpu::recording::raise_error(*rig.device, {gpu::ErrorFilter::OutOfMemory, "no memory"});
    gpu::recording::raise_error(*rig.device, {gpu::ErrorFilter::Validation, "bad layout"});
  });
  EXPECT_EQ(answer, "bad layout");
}

TEST(GpuLoss, EachDistinctErrorOnceAndSixteenAtMost) {
  BreakerRig rig;
  gpu_loss::log_uncaptured(*rig.device);
  const auto raise = [&](std::string text) {
    gpu::recording::raise_error(*rig.device, {gpu::ErrorFilter::Validation, std::move(text)});
  };
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) raise("error 0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: a GPU error went uncaptured: error 0\n");

  testing::internal::CaptureStderr();
  std::string lines;
  for (int i = 1; i < 16; ++i) {
    raise(fmt::format("error {}", i));
    lines += fmt::format("veda: a GPU error went uncaptured: error {}\n", i);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lines);

  testing::internal::CaptureStderr();
  raise("error 16");
  raise("error 17");
  raise("error 0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "veda: 16 distinct GPU errors went uncaptured; further uncaptured GPU errors are not "
            "shown\n");
}

// The renderer's own features under its breakers: a refused one loses its pipelines for good.
// Each breaker's feature, and how to see that the renderer holds it.
struct BreakerFeature {
  std::size_t index;
  bool (*present)(const Renderer&);
};
const BreakerFeature BREAKER_FEATURES[] = {
    {breaker::OFFSCREEN_LAYERS,
     [](const Renderer& r) { return r.pipeline_for(gpu::TextureFormat::Rgba16Float) != nullptr; }},
    {breaker::PLUS_LIGHTER, [](const Renderer& r) { return r.has_plus_lighter(); }},
    {breaker::LAYER_BLUR, [](const Renderer& r) { return r.has_layer_blur(); }},
};

TEST(RendererBreakers, ARefusedFeatureIsDroppedReportedOnceAndNeverRebuilt) {
  // Layers and plus-lighter build uber pipelines; the layer blur its own.
  const char* refused[] = {"uber", "uber", "layer gaussian"};
  for (const auto& c : BREAKER_FEATURES) {
    SCOPED_TRACE(c.index);
    render_rig::Rig rig;
    auto& r = *rig.renderer;
    // Every such pipeline from here on is refused.
    rig.recording.control->refuse_pipeline(
        {refused[c.index], std::nullopt, gpu::ErrorFilter::Validation, "refused by the test"});
    testing::internal::CaptureStderr();
    // Later demands find the breaker failed: no second build, no second line.
    for (int frame = 0; frame < 3; ++frame) r.run_breaker(*rig.device, c.index, breaker::Demand{});
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, fmt::format("veda: a pipeline the GPU refused ({}); {}\n", refusal_text(refused[c.index]),
                               breaker::FEATURE_TEXTS[c.index]));
    EXPECT_EQ(r.breaker_state(c.index), State::Failed);
    EXPECT_FALSE(c.present(r));
  }
}

TEST(RendererBreakers, APassedFeatureIsUsableUntilReset) {
  for (const auto& c : BREAKER_FEATURES) {
    SCOPED_TRACE(c.index);
    render_rig::Rig rig;
    auto& r = *rig.renderer;
    testing::internal::CaptureStderr();
    r.run_breaker(*rig.device, c.index, breaker::Demand{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.breaker_state(c.index), State::Passed);
    EXPECT_TRUE(c.present(r));
    r.run_breaker(*rig.device, c.index, breaker::Reset{});
    EXPECT_EQ(r.breaker_state(c.index), State::Untried);
    EXPECT_FALSE(c.present(r));
  }
}

TEST(RendererBreakers, TheOutlineVariantResetsLayersAndPlusLighterOnly) {
  render_rig::Rig rig;
  auto& r = *rig.renderer;
  for (std::size_t i = 0; i < breaker::COUNT; ++i) r.run_breaker(*rig.device, i, breaker::Demand{});
  rig.atlas.outlines.used = 2;  // some glyph wants its outline: the variant is built
  rig.frame({});
  ASSERT_EQ(r.outline_variant().state, variant::Uber::State::Built);
  EXPECT_EQ(r.breaker_state(breaker::OFFSCREEN_LAYERS), State::Untried);
  EXPECT_EQ(r.breaker_state(breaker::PLUS_LIGHTER), State::Untried);
  EXPECT_EQ(r.breaker_state(breaker::LAYER_BLUR), State::Passed);
  EXPECT_FALSE(r.has_plus_lighter());
  EXPECT_EQ(r.pipeline_for(gpu::TextureFormat::Rgba16Float), nullptr);
  // The next demand builds on the outline variant's module.
  r.run_breaker(*rig.device, breaker::PLUS_LIGHTER, breaker::Demand{});
  EXPECT_TRUE(r.has_plus_lighter());
}

}  // namespace
}  // namespace veda::render
