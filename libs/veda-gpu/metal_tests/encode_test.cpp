#include "support.hpp"

#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/store.hpp>

#include <gtest/gtest.h>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;

const std::shared_ptr<metal::TextureRaw>& raw_of(const std::shared_ptr<gpu::Texture>& t) {
  return static_cast<metal::MetalTexture&>(*t).raw();
}


TEST(MetalEncoder, NewTexturesAreZeroedInChunksOfTheZeroBuffer) {
  struct Case {
    std::string name;
    gpu::TextureDescriptor d;
    std::size_t copies;
  };
  const Case cases[] = {
      {"256x256 rgba8unorm", {.width = 256, .height = 256, .format = gpu::TextureFormat::Rgba8Unorm}, 1},
      {"16384x4 rgba32float", {.width = 16384, .height = 4, .format = gpu::TextureFormat::Rgba32Float}, 4},
      {"3 levels of 2 layers", {.width = 64, .height = 64, .depth_or_array_layers = 2, .mip_level_count = 3}, 6},
      {"3D 8x8x4", {.width = 8, .height = 8, .depth_or_array_layers = 4, .dimension = gpu::TextureDimension::D3}, 4},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    Native native;
    c.d.usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::TEXTURE_BINDING;
    native.take_log();
    auto texture = native.device->create_texture(c.d);
    native.queue->submit({});
    const auto log = native.take_log();
    EXPECT_EQ(count_lines(log, "copyFromBuffer"), c.copies);
    EXPECT_EQ(count_lines(log, "blitCommandEncoder"), 1u);
    const auto& raw = raw_of(texture);
    for (std::uint32_t level = 0; level < raw->mips; ++level)
      for (std::uint32_t slice = 0; slice < raw->layers; ++slice) {
        const auto bytes = raw->raw->read(level, slice);
        EXPECT_TRUE(std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte{0}; }));
      }
  }
}

TEST(MetalEncoder, ANewTextureReadsZerosInTheNextSubmission) {
  Native native(true);
  auto texture = native.device->create_texture(
      {.width = 256, .height = 256, .usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::TEXTURE_BINDING});
  auto readback = native.device->create_buffer({.size = 256 * 256 * 4});
  native.queue->write_buffer(*readback, 0, std::vector<std::byte>(256 * 256 * 4, std::byte{0x55}));
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_texture_to_buffer({.texture = texture}, {.buffer = readback, .bytes_per_row = 1024}, {256, 256, 1});
  native.queue->submit({encoder->finish()});
  native.device->poll({.wait = true});
  const auto bytes = contents(readback);
  EXPECT_TRUE(std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte{0}; }));
}

TEST(MetalEncoder, RecordsLazilyInOneBlitEncoderPerRun) {
  Native native;
  auto a = native.device->create_buffer({.size = 64});
  auto b = native.device->create_buffer({.size = 64});
  native.take_log();
  {
    auto encoder = native.device->create_command_encoder({});
    encoder->copy_buffer_to_buffer(a, 0, b, 0, 0);
    encoder->clear_buffer(b, 64);
    auto empty = encoder->finish();
    EXPECT_FALSE(static_cast<metal::MetalCommandBuffer&>(*empty).recorded());
    EXPECT_EQ(native.shared().recording.load(), 0);
  }
  EXPECT_EQ(count_lines(native.log(), "commandBuffer"), 0u);
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_buffer_to_buffer(a, 0, b, 0, 16);
  encoder->clear_buffer(a, 16, 16);
  EXPECT_EQ(native.shared().recording.load(), 1);
  native.queue->submit({encoder->finish()});
  EXPECT_EQ(native.shared().recording.load(), 0);
  const auto log = native.take_log();
  EXPECT_EQ(count_lines(log, "blitCommandEncoder"), 1u);
  EXPECT_EQ(count_lines(log, "endEncoding"), 1u);
  // Dropped mid-recording: released uncommitted.
  {
    auto dropped = native.device->create_command_encoder({});
    dropped->clear_buffer(a);
    EXPECT_EQ(native.shared().recording.load(), 1);
  }
  EXPECT_EQ(native.shared().recording.load(), 0);
  EXPECT_EQ(count_lines(native.log(), "commit"), 0u);
}

TEST(MetalEncoder, LayeredCopiesAndPitches) {
  Native native;
  auto texture = native.device->create_texture({.width = 4, .height = 2, .depth_or_array_layers = 4,
                                                .usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST});
  std::vector<std::byte> texels(4 * 2 * 4 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte(i);
  native.queue->write_texture({.texture = texture}, texels, {.bytes_per_row = 16, .rows_per_image = 2}, {4, 2, 4});
  auto readback = native.device->create_buffer({.size = 8 + 4 * 48});
  native.take_log();
  auto encoder = native.device->create_command_encoder({});
  // Rows per image 3: each layer's image starts 48 bytes after the last.
  encoder->copy_texture_to_buffer({.texture = texture}, {.buffer = readback, .offset = 8, .bytes_per_row = 16, .rows_per_image = 3},
                                  {4, 2, 4});
  native.queue->submit({encoder->finish()});
  native.device->poll({.wait = true});
  const auto log = native.take_log();
  EXPECT_EQ(count_lines(log, "copyFromTexture"), 4u);
  const auto bytes = contents(readback);
  for (std::size_t layer = 0; layer < 4; ++layer)
    EXPECT_TRUE(std::equal(texels.begin() + layer * 32, texels.begin() + layer * 32 + 32, bytes.begin() + 8 + layer * 48))
        << layer;

  auto volume = native.device->create_texture({.width = 4, .height = 4, .depth_or_array_layers = 2,
                                               .dimension = gpu::TextureDimension::D3, .usage = gpu::texture_usage::COPY_DST});
  auto source = native.device->create_buffer({.size = 256});
  native.take_log();
  auto flat = native.device->create_command_encoder({});
  flat->copy_buffer_to_texture({.buffer = source}, {.texture = volume}, {4, 4, 1});
  flat->copy_buffer_to_texture({.buffer = source}, {.texture = volume}, {4, 4, 2});
  native.queue->submit({flat->finish()});
  const auto copies = native.take_log();
  EXPECT_EQ(std::ranges::count_if(copies, [](const std::string& l) { return l.find("bytesPerImage 0 size 4x4x1") != std::string::npos; }), 1);
  EXPECT_EQ(std::ranges::count_if(copies, [](const std::string& l) { return l.find("bytesPerImage 64 size 4x4x2") != std::string::npos; }), 1);
}

TEST(MetalEncoderDeathTest, CopiesAreCheckedBeforeTheyAreRecorded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  auto a = native.device->create_buffer({.size = 64});
  auto b = native.device->create_buffer({.size = 32});
  auto texture = native.device->create_texture({.width = 4, .height = 4, .usage = gpu::texture_usage::COPY_DST});
  auto encoder = native.device->create_command_encoder({});
  EXPECT_DEATH(encoder->copy_buffer_to_buffer(a, 65, b, 0, 0), "a copy past the end of a buffer");
  EXPECT_DEATH(encoder->copy_buffer_to_buffer(a, 0, b, 0, 64), "a copy past the end of a buffer");
  EXPECT_DEATH(encoder->copy_buffer_to_buffer(a, ~std::uint64_t{0}, b, 0, 2), "a copy past the end of a buffer");
  EXPECT_DEATH(encoder->clear_buffer(b, 40), "a copy past the end of a buffer");
  EXPECT_DEATH(encoder->copy_buffer_to_texture({.buffer = b}, {.texture = texture}, {4, 4, 1}),
               "a copy past the end of a buffer");
  EXPECT_DEATH(encoder->copy_buffer_to_texture({.buffer = a}, {.texture = texture, .origin = {2, 0, 0}}, {4, 4, 1}),
               "a copy of 4x4x1 at \\(2, 0, 0\\) lies outside mip level 0 \\(4x4x1\\) of a texture");
  EXPECT_DEATH(encoder->copy_buffer_to_texture({.buffer = a, .bytes_per_row = 8}, {.texture = texture}, {4, 4, 1}),
               "rows of 8 bytes are shorter than the 16 bytes of 4 texels of Rgba8Unorm");
  EXPECT_DEATH(encoder->copy_buffer_to_texture({.buffer = a}, {.texture = texture, .mip_level = 1}, {1, 1, 1}),
               "a copy at mip level 1 of a texture with 1 levels");
}

}  // namespace
