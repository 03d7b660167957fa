// The belt and the read-back on Vulkan (lavapipe here): the same bytes come back, and chunks
// return mapped for reuse.
#include <gmock/gmock.h>

#include "staging_fixture.hpp"

#include <veda_staging/buffer.hpp>
#include <veda_staging/health.hpp>
#include <veda_staging/staging.hpp>

#include <gpu/vulkan.hpp>

#include <dlfcn.h>

namespace staging_test {
namespace {

// The driver stays loaded to the end, so a leak report inside it names the driver's frames
// (and the suppressions match them) instead of showing an unloaded module.
[[maybe_unused]] void* const staging_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

TEST(StagingVulkan, RowsRoundTripThroughATexture) {
  auto instance = gpu::vulkan::create_instance();
  if (!instance) GTEST_SKIP() << instance.error();
  auto adapter = (*instance)->request_adapter({});
  if (!adapter) GTEST_SKIP() << adapter.error();
  auto device = (*adapter)->request_device({});
  ASSERT_TRUE(device) << device.error();
  auto queue = (*device)->queue();

  veda_staging::Staging belt(*device, queue);
  auto texture = (*device)->create_texture(
      {.label = "rows",
       .width = 300,
       .height = 12,
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC});
  const auto data = bytes_of(300 * 4 * 10, 11);
  belt.write_texture_rows({texture, 300, gpu::TextureFormat::Rgba8Unorm}, 2, data);
  veda_staging::buffer::Readback back(**device, "read back", 300, 10, 4);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto encoder = (*device)->create_command_encoder({.label = "frame"});
    belt.flush(*encoder);
    back.copy_from_origin(*encoder, texture, {0, 2, 0});
    queue->submit({encoder->finish()});
    back.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
    std::optional<std::vector<std::byte>> out;
    for (int tries = 0; tries < 100 && !out; ++tries) {
      ASSERT_TRUE(veda_staging::health::poll(**device, {.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt}));
      out = back.try_take_mapped();
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, data);
    // The chunk came back mapped and takes the next write.
    belt.write_texture_rows({texture, 300, gpu::TextureFormat::Rgba8Unorm}, 2, data);
    EXPECT_EQ(belt.counts().active, 1u);
    EXPECT_EQ(belt.counts().free, 0u);
    EXPECT_EQ(belt.lost(), 0u);
  }
}

}  // namespace
}  // namespace staging_test
