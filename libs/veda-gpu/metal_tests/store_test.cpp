#include "support.hpp"

#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/store.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;

std::vector<std::byte> filled(std::size_t n, std::uint8_t value) { return std::vector<std::byte>(n, std::byte{value}); }

metal::Store& store_of(const std::shared_ptr<gpu::Buffer>& buffer) {
  return *static_cast<metal::MetalBuffer&>(*buffer).store();
}

// Submits a copy that reads the buffer: its current storage is busy until that work retires.
void read_on_gpu(Native& native, const std::shared_ptr<gpu::Buffer>& buffer, const std::shared_ptr<gpu::Buffer>& sink) {
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_buffer_to_buffer(buffer, 0, sink, 0, 16);
  native.queue->submit({encoder->finish()});
}


TEST(WriteAhead, SixteenBytesAFrameToABusyBufferSwapAndCopyNothing) {
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 1024});
  auto sink = native.device->create_buffer({.size = 16});
  native.queue->write_buffer(*buffer, 0, filled(1024, 1));  // idle: in place
  auto& store = store_of(buffer);
  EXPECT_EQ(store.swaps(), 0u);
  for (std::uint8_t frame = 2; frame < 12; ++frame) {
    read_on_gpu(native, buffer, sink);
    native.queue->write_buffer(*buffer, 0, filled(16, frame));
    sim::complete(native.metal(), 1);  // the frame before this one is done
  }
  EXPECT_EQ(store.swaps(), 10u);
  EXPECT_EQ(store.copied(), 1008u);  // once, into the first new buffer; the rest copied nothing
  EXPECT_FALSE(store.pinned());
  auto now = contents(buffer);
  EXPECT_EQ(std::vector(now.begin(), now.begin() + 16), filled(16, 11));
  EXPECT_EQ(std::vector(now.begin() + 16, now.end()), filled(1008, 1));
  // Current and two spares, the sink, and no zero buffer (no texture was made).
  EXPECT_LE(native.shared().buffers->load(), 4);
}

TEST(WriteAhead, ASpareThatMissedMoreThanTheLogCopiesEverything) {
  struct Case {
    int later_writes;
    std::uint64_t copied;
  };
  // Seven later writes and the swap fill the log of eight; one more and it no longer reaches back.
  const Case cases[] = {{7, 128}, {8, 240}, {9, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later_writes);
    Native native(true);
    auto buffer = native.device->create_buffer({.size = 256});
    auto sink = native.device->create_buffer({.size = 16});
    auto& store = store_of(buffer);
    read_on_gpu(native, buffer, sink);
    native.queue->write_buffer(*buffer, 0, filled(16, 9));  // busy: the old buffer becomes a spare
    const auto first = store.copied();
    for (int i = 1; i <= c.later_writes; ++i)
      native.queue->write_buffer(*buffer, static_cast<std::uint64_t>(i) * 16 + 16, filled(16, 3));
    sim::complete(native.metal());
    read_on_gpu(native, buffer, sink);
    native.queue->write_buffer(*buffer, 0, filled(16, 4));  // takes the spare again
    EXPECT_EQ(store.swaps(), 2u);
    EXPECT_EQ(store.copied() - first, c.copied);
  }
}

TEST(WriteAhead, WritesWhileRecordingPinAndGoThroughUploads) {
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 64});
  auto sink = native.device->create_buffer({.size = 16});
  read_on_gpu(native, buffer, sink);
  auto recording = native.device->create_command_encoder({});
  recording->clear_buffer(sink);
  ASSERT_EQ(native.shared().recording.load(), 1);
  native.take_log();
  native.queue->write_buffer(*buffer, 8, filled(8, 5));
  auto& store = store_of(buffer);
  EXPECT_TRUE(store.pinned());
  EXPECT_EQ(store.swaps(), 0u);
  EXPECT_EQ(count_lines(native.log(), "newBufferWithBytes"), 1u);
  EXPECT_EQ(count_lines(native.log(), "copyFromBuffer"), 1u);
  native.queue->submit({recording->finish()});
  // Pinned for good: a later write goes through an upload even with nothing recording.
  EXPECT_FALSE(metal::write_in_place(*buffer, 0, filled(4, 6)));
  native.queue->write_buffer(*buffer, 0, filled(8, 6));
  native.queue->submit({});
  native.device->poll({.wait = true});
  auto now = contents(buffer);
  EXPECT_EQ(std::vector(now.begin(), now.begin() + 8), filled(8, 6));
  EXPECT_EQ(std::vector(now.begin() + 8, now.begin() + 16), filled(8, 5));
}

TEST(WriteAhead, ACopyDestinationIsPinnedAndKeepsWhatWasCopied) {
  Native native(true);
  auto source = native.device->create_buffer({.size = 32});
  auto destination = native.device->create_buffer({.size = 32});
  native.queue->write_buffer(*source, 0, filled(32, 7));
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_buffer_to_buffer(source, 0, destination, 0, 32);
  native.queue->submit({encoder->finish()});
  EXPECT_TRUE(store_of(destination).pinned());
  EXPECT_FALSE(store_of(source).pinned());
  native.queue->write_buffer(*destination, 0, filled(4, 1));
  native.queue->submit({});
  native.device->poll({.wait = true});
  auto now = contents(destination);
  EXPECT_EQ(std::vector(now.begin(), now.begin() + 4), filled(4, 1));
  EXPECT_EQ(std::vector(now.begin() + 4, now.end()), filled(28, 7));
}

TEST(WriteAhead, TheDirectWriterAndEmptyWrites) {
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 64});
  auto sink = native.device->create_buffer({.size = 16});
  auto& store = store_of(buffer);
  native.queue->write_buffer(*buffer, 0, {});
  EXPECT_EQ(store.writes(), 0u);
  read_on_gpu(native, buffer, sink);
  auto recording = native.device->create_command_encoder({});
  recording->clear_buffer(sink);
  // The direct writer swaps even while an encoder records.
  EXPECT_TRUE(metal::write_in_place(*buffer, 0, filled(16, 2)));
  EXPECT_EQ(store.swaps(), 1u);
  EXPECT_FALSE(store.pinned());
}

TEST(WriteAheadDeathTest, WritesPastTheEndStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 64});
  EXPECT_DEATH(native.queue->write_buffer(*buffer, 60, filled(8, 1)), "a write past the end of a buffer");
  EXPECT_DEATH(native.queue->write_buffer(*buffer, ~std::uint64_t{0} - 2, filled(8, 1)), "a write past the end of a buffer");
  EXPECT_DEATH((void)buffer->get_mapped_range(32, 64), "a mapped range past the end of a buffer");
}

TEST(WriteAhead, Missed) {
  metal::Slots slots;
  slots.current = nullptr;
  EXPECT_EQ(slots.missed(0), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  slots.record(8, 16);
  slots.record(0, 4);
  slots.record(32, 40);
  struct Case {
    std::uint64_t since;
    std::pair<std::uint64_t, std::uint64_t> range;
  };
  const Case cases[] = {{0, {0, 40}}, {1, {0, 40}}, {2, {32, 40}}, {3, {0, 0}}, {9, {0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    EXPECT_EQ(slots.missed(c.since), c.range);
  }
}

TEST(WriteAheadThreads, WritesFromManyThreadsWhileTheGpuReads) {
  Native native(true);
  sim::set_complete_on_wait(native.metal(), true);
  auto buffer = native.device->create_buffer({.size = 4096});
  auto sink = native.device->create_buffer({.size = 16});
  std::atomic<bool> stop{false};
  std::thread gpu([&, device = metal_device_of(native)] {
    while (!stop) {
      sim::complete(*device);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(metal::write_in_place(*buffer, static_cast<std::uint64_t>(t) * 1024, filled(1024, static_cast<std::uint8_t>(t + 1))));
      }
    });
  for (int i = 0; i < 200; ++i) read_on_gpu(native, buffer, sink);
  for (auto& w : writers) w.join();
  stop = true;
  gpu.join();
  native.device->poll({.wait = true});
  auto now = contents(buffer);
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(std::vector(now.begin() + t * 1024, now.begin() + (t + 1) * 1024), filled(1024, static_cast<std::uint8_t>(t + 1)));
}

}  // namespace
