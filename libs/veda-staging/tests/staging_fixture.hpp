// A recording device with the helpers the staging tests share.
#pragma once

#include <gtest/gtest.h>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace staging_test {

struct Rig {
  gpu::recording::Recording recording;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  explicit Rig(gpu::recording::Script script = {}) : recording(gpu::recording::create(script)) {
    auto adapter = recording.instance->request_adapter({});
    EXPECT_TRUE(adapter);
    gpu::DeviceDescriptor d;
    d.required_limits.max_buffer_size = 64u << 20;
    auto made = (*adapter)->request_device(d);
    EXPECT_TRUE(made) << made.error();
    device = *made;
    queue = device->queue();
  }

  std::shared_ptr<gpu::Buffer> target(std::uint64_t size, std::string label = "dst") {
    return device->create_buffer({.label = std::move(label),
                                  .size = size,
                                  .usage = gpu::buffer_usage::COPY_DST |
                                           gpu::buffer_usage::MAP_READ});
  }

  // Waits for every submission and reads the buffer's bytes.
  std::vector<std::byte> read(const std::shared_ptr<gpu::Buffer>& buffer) {
    bool done = false;
    buffer->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult&) { done = true; });
    while (!done) EXPECT_TRUE(device->poll({.wait = true}));
    auto view = buffer->get_mapped_range(0, buffer->size());
    std::vector<std::byte> out(view.begin(), view.end());
    buffer->unmap();
    return out;
  }

  // The command log lines that start with `prefix`.
  std::vector<std::string> log(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (auto& line : gpu::recording::command_log(*device))
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

inline std::vector<std::byte> bytes_of(std::size_t n, unsigned seed) {
  std::vector<std::byte> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::byte((i * 7 + seed) & 0xff);
  return out;
}

}  // namespace staging_test
