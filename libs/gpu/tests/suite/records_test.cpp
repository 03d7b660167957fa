#include <gtest/gtest.h>

#include <gpu/records.hpp>

#include "gpu_tests_shaders.hpp"

namespace gpu_test {
namespace {

TEST(Records, FeaturesPrintAsTheirFlagNames) {
  struct Case {
    gpu::Features features;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {gpu::Feature::TimestampQuery, "TIMESTAMP_QUERY"},
      {gpu::Feature::DualSourceBlending | gpu::Feature::Immediates, "DUAL_SOURCE_BLENDING | IMMEDIATES"},
      {gpu::Features(gpu::Feature::PassthroughShaders) | gpu::Feature::TimestampQuery,
       "TIMESTAMP_QUERY | PASSTHROUGH_SHADERS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gpu::features_text(c.features), c.text);
  }
}

TEST(Records, FormatsKnowTheirTexelSizeAndSrgbTwins) {
  using F = gpu::TextureFormat;
  struct Case {
    F format;
    std::uint32_t bytes, block;
    F linear, srgb;
  };
  const Case cases[] = {
      {F::R8Unorm, 1, 1, F::R8Unorm, F::R8Unorm},
      {F::Rg8Unorm, 2, 1, F::Rg8Unorm, F::Rg8Unorm},
      {F::R16Float, 2, 1, F::R16Float, F::R16Float},
      {F::Rgba8UnormSrgb, 4, 1, F::Rgba8Unorm, F::Rgba8UnormSrgb},
      {F::Bgra8Unorm, 4, 1, F::Bgra8Unorm, F::Bgra8UnormSrgb},
      {F::Rgba16Float, 8, 1, F::Rgba16Float, F::Rgba16Float},
      {F::Rgba32Float, 16, 1, F::Rgba32Float, F::Rgba32Float},
      {F::Bc1RgbaUnormSrgb, 8, 4, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb},
      {F::Bc7RgbaUnorm, 16, 4, F::Bc7RgbaUnorm, F::Bc7RgbaUnormSrgb},
      {F::EacR11Unorm, 8, 4, F::EacR11Unorm, F::EacR11Unorm},
      {F::Astc4x4UnormSrgb, 16, 4, F::Astc4x4Unorm, F::Astc4x4UnormSrgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(gpu::format_name(c.format));
    EXPECT_EQ(gpu::block_copy_size(c.format), c.bytes);
    EXPECT_EQ(gpu::block_dimension(c.format), c.block);
    EXPECT_EQ(gpu::remove_srgb_suffix(c.format), c.linear);
    EXPECT_EQ(gpu::add_srgb_suffix(c.format), c.srgb);
    EXPECT_EQ(gpu::is_srgb(c.format), c.format != c.linear);
  }
}

TEST(Records, LimitsNameTheFirstOneBeyondTheAdapter) {
  gpu::Limits adapter;
  gpu::Limits asked;
  EXPECT_TRUE(asked.within(adapter));
  asked.max_bind_groups = 5;
  EXPECT_EQ(asked.first_exceeding(adapter), "max_bind_groups 5 (the adapter offers 4)");
  asked = {};
  asked.min_uniform_buffer_offset_alignment = 64;  // stricter alignments ask more
  EXPECT_FALSE(asked.within(adapter));
}

TEST(Records, ShadersAreCompiledAtBuildTime) {
  const auto* s = gpu_tests_shaders::find("fill.comp");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stage, gpu::ShaderStage::Compute);
  EXPECT_EQ(s->entry, "main");
  ASSERT_GT(s->words.size(), 5u);
  EXPECT_EQ(s->words[0], 0x07230203u);
  EXPECT_NE(s->glsl.find("local_size_x = 64"), std::string_view::npos);
  EXPECT_NE(s->msl.find("kernel void"), std::string_view::npos) << "the Metal translation";
  EXPECT_EQ(gpu_tests_shaders::find("nothing.frag"), nullptr);
}

}  // namespace
}  // namespace gpu_test
