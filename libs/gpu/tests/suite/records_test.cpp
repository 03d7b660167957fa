#include <gtest/gtest.h>

#include <cstring>
#include <random>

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


// A driver's cache data opens with its header; anything that does not name this adapter's
// driver build, or is cut short inside the header, is refused before a driver sees it.
TEST(Records, PipelineCacheDataIsTakenOnlyUnderTheAdaptersOwnHeader) {
  gpu::AdapterInfo adapter;
  adapter.vendor = 0x10005;
  adapter.device = 7;
  for (std::uint8_t i = 0; i < 16; ++i) adapter.pipeline_cache_uuid[i] = static_cast<std::uint8_t>(0xa0 + i);
  const auto header = [&](std::uint32_t size, std::uint32_t version, std::uint32_t vendor, std::uint32_t device,
                          std::uint8_t uuid_first, std::size_t total) {
    std::vector<std::byte> out(total);
    const std::uint32_t words[] = {size, version, vendor, device};
    std::memcpy(out.data(), words, std::min(total, sizeof words));
    if (total >= 32) {
      std::memcpy(out.data() + 16, adapter.pipeline_cache_uuid.data(), 16);
      out[16] = std::byte{uuid_first};
    }
    return out;
  };
  std::mt19937 random(99);
  std::vector<std::byte> noise(4096);
  for (auto& b : noise) b = std::byte(static_cast<std::uint8_t>(random()));
  struct Case {
    const char* what;
    std::vector<std::byte> data;
    bool fits;
  };
  const Case cases[] = {
      {"its own header alone", header(32, 1, 0x10005, 7, 0xa0, 32), true},
      {"its own header and entries", header(32, 1, 0x10005, 7, 0xa0, 900), true},
      {"a longer header of version one", header(48, 1, 0x10005, 7, 0xa0, 64), true},
      {"nothing", {}, false},
      {"cut inside the header", header(32, 1, 0x10005, 7, 0xa0, 20), false},
      {"a header size beyond the data", header(64, 1, 0x10005, 7, 0xa0, 40), false},
      {"a header size below the fields", header(16, 1, 0x10005, 7, 0xa0, 32), false},
      {"another header version", header(32, 2, 0x10005, 7, 0xa0, 32), false},
      {"another vendor", header(32, 1, 0x10de, 7, 0xa0, 32), false},
      {"another device", header(32, 1, 0x10005, 8, 0xa0, 32), false},
      {"another driver build (UUID)", header(32, 1, 0x10005, 7, 0xff, 32), false},
      {"random bytes", noise, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gpu::pipeline_cache::fits(c.data, adapter), c.fits);
  }
}

}  // namespace
}  // namespace gpu_test
