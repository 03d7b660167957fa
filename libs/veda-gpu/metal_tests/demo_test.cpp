#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace metal_test;

constexpr std::uint32_t SIDE = 32;

// Frame n: blue rises with x, green with y, red with n; the top row is cleared.
std::vector<std::byte> expected_frame(int n, bool cleared) {
  std::vector<std::byte> bytes(SIDE * SIDE * 4);
  for (std::uint32_t y = 0; y < SIDE; ++y)
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      auto* p = &bytes[(y * SIDE + x) * 4];
      const bool zero = cleared && y == 0;
      p[0] = std::byte(zero ? 0 : x * 8);
      p[1] = std::byte(zero ? 0 : y * 8);
      p[2] = std::byte(zero ? 0 : n * 4);
      p[3] = std::byte(zero ? 0 : 255);
    }
  return bytes;
}

TEST(MetalDemoThreads, SixtyFramesIntoASimulatedLayer) {
  Native native(true);
  sim::set_complete_on_wait(native.metal(), true);
  Window window(native, SIDE, SIDE);
  sim::sink_to_memory(*window.layer);
  auto pixels = native.device->create_buffer({.size = SIDE * SIDE * 4});
  std::atomic<bool> stop{false};
  // The GPU finishes work a little after it is committed.
  std::thread gpu([&, device = metal_device_of(native)] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      sim::complete(*device, 1);
    }
  });
  for (int n = 1; n <= 60; ++n) {
    auto frame = window.surface->get_current_texture();
    ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success) << n;
    native.queue->write_buffer(*pixels, 0, expected_frame(n, false));
    auto encoder = native.device->create_command_encoder({});
    encoder->clear_buffer(pixels, 0, SIDE * 4);
    encoder->copy_buffer_to_texture({.buffer = pixels, .bytes_per_row = SIDE * 4}, {.texture = frame.texture->texture()},
                                    {SIDE, SIDE, 1});
    native.queue->submit({encoder->finish()});
    frame.texture->present();
  }
  native.device->poll({.wait = true});
  stop = true;
  gpu.join();
  const auto frames = sim::frames(*window.layer);
  ASSERT_EQ(frames.size(), 60u);
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(frames[n - 1].width, SIDE);
    EXPECT_EQ(frames[n - 1].format, 80u);
    EXPECT_EQ(frames[n - 1].bytes, expected_frame(n, true));
  }
  EXPECT_LE(sim::max_presents_in_flight(*window.layer), 2u);
  const auto folder = std::filesystem::current_path() / "metal_demo";
  std::filesystem::create_directories(folder);
  for (int n : {1, 30, 60})
    EXPECT_TRUE(sim::write_png((folder / ("frame-" + std::to_string(n) + ".png")).string(), frames[n - 1]));
}

}  // namespace
