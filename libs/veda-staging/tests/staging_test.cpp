// The staging belt on the recording device: where writes land, when chunks are made, kept,
// freed and counted lost.
#include <gmock/gmock.h>

#include "staging_fixture.hpp"

#include <veda_staging/buffer.hpp>
#include <veda_staging/health.hpp>
#include <veda_staging/staging.hpp>

namespace staging_test {
namespace {

using ::testing::ElementsAre;
using veda_staging::Staging;

void submit_and_settle(Rig& rig, Staging& belt) {
  belt.submit();
  EXPECT_TRUE(veda_staging::health::poll(*rig.device, {.wait = true}));
}

TEST(Staging, BufferWritesShareAChunkAtEightByteSteps) {
  Rig rig;
  Staging belt(rig.device, rig.queue);
  auto dst = rig.target(64);
  belt.write_buffer(dst, 0, {});
  EXPECT_FALSE(belt.pending());
  EXPECT_EQ(belt.counts().active, 0u);

  const auto a = bytes_of(20, 1), b = bytes_of(20, 100);
  belt.write_buffer(dst, 0, a);
  belt.write_buffer(dst, 32, b);
  EXPECT_TRUE(belt.pending());
  EXPECT_EQ(belt.counts().active, 1u);
  EXPECT_EQ(belt.counts().staged, 40u);
  belt.write_buffer(dst, 0, {});  // leaves the pending flag set
  EXPECT_TRUE(belt.pending());

  auto encoder = rig.device->create_command_encoder({.label = "frame"});
  belt.flush(*encoder);
  EXPECT_FALSE(belt.pending());
  rig.queue->submit({encoder->finish()});
  EXPECT_THAT(rig.log("copy_buffer_to_buffer"),
              ElementsAre("copy_buffer_to_buffer 'veda staging' 0 -> 'dst' 0, 20 bytes",
                          "copy_buffer_to_buffer 'veda staging' 24 -> 'dst' 32, 20 bytes"));
  const auto out = rig.read(dst);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 32));
}

// Writes that go on where the one before ended, in the chunk and in the buffer, share a copy;
// a gap on either side, another buffer or a later write over an earlier one keeps its own, in
// the order written.
TEST(Staging, ContiguousWritesShareACopy) {
  struct Write {
    int buffer;
    std::uint64_t offset, size;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<std::string> copies;
  };
  const Case cases[] = {
      {"a run", {{0, 0, 16}, {0, 16, 16}, {0, 32, 8}},
       {"copy_buffer_to_buffer 'veda staging' 0 -> 'a' 0, 40 bytes"}},
      {"a gap in the buffer", {{0, 0, 16}, {0, 24, 16}},
       {"copy_buffer_to_buffer 'veda staging' 0 -> 'a' 0, 16 bytes",
        "copy_buffer_to_buffer 'veda staging' 16 -> 'a' 24, 16 bytes"}},
      {"a gap in the chunk", {{0, 0, 12}, {0, 12, 8}},
       {"copy_buffer_to_buffer 'veda staging' 0 -> 'a' 0, 12 bytes",
        "copy_buffer_to_buffer 'veda staging' 16 -> 'a' 12, 8 bytes"}},
      {"another buffer between", {{0, 0, 16}, {1, 0, 16}, {0, 16, 16}},
       {"copy_buffer_to_buffer 'veda staging' 0 -> 'a' 0, 16 bytes",
        "copy_buffer_to_buffer 'veda staging' 16 -> 'b' 0, 16 bytes",
        "copy_buffer_to_buffer 'veda staging' 32 -> 'a' 16, 16 bytes"}},
      {"over an earlier write", {{0, 0, 32}, {0, 16, 16}, {0, 32, 16}},
       {"copy_buffer_to_buffer 'veda staging' 0 -> 'a' 0, 32 bytes",
        "copy_buffer_to_buffer 'veda staging' 32 -> 'a' 16, 32 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Staging belt(rig.device, rig.queue);
    const std::shared_ptr<gpu::Buffer> targets[] = {rig.target(64, "a"), rig.target(64, "b")};
    std::vector<std::byte> expected(64);
    std::uint8_t fill = 1;
    for (const auto& w : c.writes) {
      const auto data = bytes_of(w.size, fill);
      fill = static_cast<std::uint8_t>(fill + 50);
      belt.write_buffer(targets[w.buffer], w.offset, data);
      if (w.buffer == 0) std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(w.offset));
    }
    auto encoder = rig.device->create_command_encoder({.label = "frame"});
    belt.flush(*encoder);
    rig.queue->submit({encoder->finish()});
    EXPECT_EQ(rig.log("copy_buffer_to_buffer"), c.copies);
    EXPECT_EQ(rig.read(targets[0]), expected);
  }
}

TEST(Staging, ChunkSizes) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t chunk;
  };
  const Case cases[] = {{4, 131072}, {131072, 131072}, {131076, 262144}, {200000, 262144}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Rig rig;
    Staging belt(rig.device, rig.queue);
    auto dst = rig.target(c.bytes);
    belt.write_buffer(dst, 0, bytes_of(c.bytes, 3));
    EXPECT_EQ(belt.counts().active_bytes, c.chunk);
  }
}

TEST(Staging, TextureRowsArePaddedTo256Bytes) {
  Rig rig;
  Staging belt(rig.device, rig.queue);
  auto texture = rig.device->create_texture({.label = "atlas",
                                             .width = 300,
                                             .height = 8,
                                             .format = gpu::TextureFormat::R8Unorm,
                                             .usage = gpu::texture_usage::COPY_DST |
                                                      gpu::texture_usage::COPY_SRC});
  const veda_staging::TextureRows rows{texture, 300, gpu::TextureFormat::R8Unorm};
  belt.write_texture_rows(rows, 0, bytes_of(299, 0));  // not one whole row
  EXPECT_FALSE(belt.pending());
  const auto data = bytes_of(3 * 300 + 150, 9);  // the half row at the end is left out
  belt.write_texture_rows(rows, 2, data);
  EXPECT_EQ(belt.counts().staged, 1536u);

  veda_staging::buffer::Readback back(*rig.device, "back", 300, 8, 1);
  auto encoder = rig.device->create_command_encoder({});
  belt.flush(*encoder);
  back.copy_from_origin(*encoder, texture, {0, 0, 0});
  rig.queue->submit({encoder->finish()});
  EXPECT_THAT(rig.log("copy_buffer_to_texture"),
              ElementsAre("copy_buffer_to_texture 'veda staging' -> 'atlas' mip 0 300x3"));
  back.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  veda_staging::health::poll(*rig.device, {.wait = true});
  const auto out = back.try_take_mapped();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2400u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 900, out->begin() + 600));
  EXPECT_EQ((*out)[599], std::byte{0});
  EXPECT_EQ((*out)[1500], std::byte{0});
}

TEST(Staging, SixteenMebibytesForceASubmit) {
  Rig rig;
  Staging belt(rig.device, rig.queue);
  auto dst = rig.target(20u << 20);
  belt.write_buffer(dst, 0, bytes_of(10u << 20, 1));
  EXPECT_TRUE(rig.log("copy_buffer_to_buffer").empty());
  belt.write_buffer(dst, 10u << 20, bytes_of(7u << 20, 2));
  // The first write went out in a command buffer of its own; the second waits for a flush.
  EXPECT_THAT(rig.log("copy_buffer_to_buffer"),
              ElementsAre("copy_buffer_to_buffer 'veda staging' 0 -> 'dst' 0, 10485760 bytes"));
  EXPECT_EQ(belt.counts().staged, 7u << 20);
  EXPECT_TRUE(belt.pending());
  submit_and_settle(rig, belt);
  EXPECT_EQ(rig.log("copy_buffer_to_buffer").size(), 2u);
}

TEST(Staging, ReturnedChunksAreKeptWithinBounds) {
  Rig rig;
  Staging belt(rig.device, rig.queue);
  auto dst = rig.target(4u << 20);
  const auto buffers = [] { return gpu::live_objects(gpu::ObjectKind::Buffer); };
  const auto start = buffers();

  belt.write_buffer(dst, 0, bytes_of(2u << 20, 1));
  submit_and_settle(rig, belt);
  belt.write_buffer(dst, 0, bytes_of(8, 2));  // drains the returned chunk: too big to keep
  EXPECT_EQ(belt.counts().free, 0u);
  EXPECT_EQ(belt.counts().active_bytes, 131072u);
  EXPECT_EQ(buffers(), start + 1);
  submit_and_settle(rig, belt);

  for (int i = 0; i < 9; ++i) belt.write_buffer(dst, 0, bytes_of(131072, i));
  EXPECT_EQ(belt.counts().active, 9u);
  submit_and_settle(rig, belt);
  EXPECT_EQ(buffers(), start + 9);
  belt.write_buffer(dst, 0, bytes_of(8, 3));  // eight come back to the free list, the ninth goes
  EXPECT_EQ(belt.counts().active, 1u);
  EXPECT_EQ(belt.counts().free, 7u);
  EXPECT_EQ(buffers(), start + 8);

  submit_and_settle(rig, belt);
  belt.trim();
  EXPECT_EQ(belt.counts().free, 0u);
  EXPECT_EQ(buffers(), start);
}

TEST(Staging, ChunksThatNeverComeBackAreCountedLost) {
  {
    gpu::recording::Script script;
    script.auto_complete = false;
    Rig rig(script);
    Staging belt(rig.device, rig.queue);
    auto dst = rig.target(1u << 20);
    for (int i = 0; i < 3; ++i) belt.write_buffer(dst, 0, bytes_of(131072, i));
    belt.submit();
    EXPECT_EQ(belt.lost(), 0u);
    gpu::recording::lose_device(*rig.device, "unplugged");
    EXPECT_FALSE(veda_staging::health::poll(*rig.device, {}));
    EXPECT_EQ(belt.lost(), 3u);
  }
  {
    Rig rig;
    rig.recording.control->fail_mapping(1);
    Staging belt(rig.device, rig.queue);
    auto dst = rig.target(64);
    belt.write_buffer(dst, 0, bytes_of(16, 1));
    submit_and_settle(rig, belt);
    EXPECT_EQ(belt.lost(), 1u);
    belt.write_buffer(dst, 0, bytes_of(16, 2));  // the belt carries on with a new chunk
    submit_and_settle(rig, belt);
    EXPECT_EQ(belt.lost(), 1u);
    auto want = bytes_of(16, 2);
    want.resize(64);
    EXPECT_EQ(rig.read(dst), want);
  }
}

bool claims_direct(gpu::Buffer& buffer, std::uint64_t, std::span<const std::byte>) {
  return buffer.label() == "direct";
}
bool claims_all(gpu::Buffer&, std::uint64_t, std::span<const std::byte>) { return true; }

TEST(Staging, TheFirstDirectWriterStays) {
  // Process-wide, so the writers only claim a buffer no other test stages into.
  veda_staging::set_direct(claims_direct);
  veda_staging::set_direct(claims_all);
  Rig rig;
  Staging belt(rig.device, rig.queue);
  belt.write_buffer(rig.target(16, "direct"), 0, bytes_of(16, 1));
  EXPECT_FALSE(belt.pending());
  belt.write_buffer(rig.target(16), 0, bytes_of(16, 1));
  EXPECT_TRUE(belt.pending());
}

TEST(StagingDeath, UnpaddingASourceShorterThanItsLastRow) {
  EXPECT_DEATH(veda_staging::buffer::unpad_rows(bytes_of(100, 0), 40, 3, 32), "shorter");
}

}  // namespace
}  // namespace staging_test
