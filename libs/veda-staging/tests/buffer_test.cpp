// The growing buffer and the texture read-back.
#include <gmock/gmock.h>

#include "staging_fixture.hpp"

#include <veda_staging/buffer.hpp>
#include <veda_staging/health.hpp>

namespace staging_test {
namespace {

using veda_staging::buffer::GrowBuffer;
using veda_staging::buffer::Readback;

TEST(GrowBuffer, GrowsToThePowerOfTwoOfTheNeed) {
  struct Case {
    std::uint64_t needed;
    std::uint64_t min_size;
    std::uint64_t capacity;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {300, 0, 512, 65536}, {0, 0, 1, 128}, {1, 0, 1, 128}, {1, 1024, 1, 1024}, {512, 0, 512, 65536},
  };
  Rig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needed);
    GrowBuffer buffer(*rig.device, "instances", gpu::buffer_usage::VERTEX, 128, 64, c.min_size);
    EXPECT_EQ(buffer.buffer()->size(), std::max<std::uint64_t>(c.min_size, 8192));
    buffer.grow(*rig.device, c.needed);
    EXPECT_EQ(buffer.capacity(), c.capacity);
    EXPECT_EQ(buffer.buffer()->size(), c.bytes);
    EXPECT_EQ(buffer.buffer()->label(), "instances");
    EXPECT_EQ(buffer.buffer()->usage(), gpu::buffer_usage::VERTEX);
  }
}

TEST(Readback, RowsComeBackWithoutPadding) {
  Rig rig;
  auto texture = rig.device->create_texture({.label = "target",
                                             .width = 320,
                                             .height = 16,
                                             .format = gpu::TextureFormat::Rgba8Unorm,
                                             .usage = gpu::texture_usage::COPY_DST |
                                                      gpu::texture_usage::COPY_SRC});
  const auto pixels = bytes_of(320 * 16 * 4, 5);
  rig.queue->write_texture({.texture = texture}, pixels, {.bytes_per_row = 1280}, {320, 16, 1});

  Readback back(*rig.device, "read back", 300, 10, 4);
  EXPECT_EQ(back.padded_row(), 1280u);
  EXPECT_EQ(back.size(), 12800u);
  EXPECT_EQ(back.buffer()->size(), 12800u);
  EXPECT_FALSE(back.try_take_mapped());

  auto encoder = rig.device->create_command_encoder({});
  back.copy_from_origin(*encoder, texture, {10, 3, 0});
  rig.queue->submit({encoder->finish()});
  back.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  EXPECT_FALSE(back.try_take_mapped());  // not mapped until the device is polled
  veda_staging::health::poll(*rig.device, {.wait = true});
  const auto out = back.try_take_mapped();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 12000u);
  for (std::size_t row : {0u, 9u}) {
    SCOPED_TRACE(row);
    const auto* src = pixels.data() + (row + 3) * 1280 + 10 * 4;
    EXPECT_TRUE(std::equal(src, src + 1200, out->begin() + row * 1200));
  }
  EXPECT_FALSE(back.try_take_mapped());  // unmapped again
}

}  // namespace
}  // namespace staging_test
