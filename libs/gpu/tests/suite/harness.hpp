// A device of either implementation, with the helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>
#include <gpu/surface.hpp>

namespace gpu_test {

enum class Impl { Recording, Vulkan };
inline std::string impl_name(Impl impl) { return impl == Impl::Recording ? "Recording" : "Vulkan"; }

struct Harness {
  Impl impl = Impl::Recording;
  gpu::recording::Recording recording;
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::vector<gpu::Error> uncaptured;
  std::vector<std::string> lost;

  // A device with every feature the adapter offers and its immediate size.
  // With `largest_buffers` the buffer size limit is the adapter's, so that a request can
  // reach the allocator.
  static std::unique_ptr<Harness> make(Impl impl, gpu::recording::Script script = {},
                                       bool largest_buffers = false);
  ~Harness();

  std::shared_ptr<gpu::Buffer> buffer(std::uint64_t size, std::uint32_t usage, std::string label = "b",
                                      bool mapped = false);
  // Waits for all work and runs its callbacks.
  void finish();
  // Maps a MAP_READ buffer and copies its bytes out.
  std::vector<std::uint8_t> read(const std::shared_ptr<gpu::Buffer>& buffer);
  // Reads a 2-D texture's mip 0 back, rows without padding.
  std::vector<std::uint8_t> read_texture(const std::shared_ptr<gpu::Texture>& texture);
};

// Both implementations, or the recording one alone when Vulkan is not there.
std::vector<Impl> implementations();

// Compiled shaders of the test program, by file name.
gpu::ShaderUnit shader(std::string_view file, std::string entry = "");

}  // namespace gpu_test
