#pragma once
// A lavapipe device for the shaders' pixel tests: the instance shader drawn unblended into a
// float target and read back as floats, plus the helpers the window-pass tests share.
#include <veda/render/instance.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace veda_gpu_probe {

using veda::render::instance::Instance;
using Pixel = std::array<float, 4>;

enum class Program { Uber, Voduvoze };

struct Frame {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::array<float, 4> flags{};
  std::array<float, 4> projection{};  // zeros: the window itself
  gpu::Color clear{};
  std::shared_ptr<gpu::Texture> atlas;   // R8Unorm; a 1 x 1 page when none
  std::shared_ptr<gpu::Texture> images;  // a 1 x 1 page when none
  Program program = Program::Uber;
  std::shared_ptr<gpu::Texture> outlines;  // Rgba32Uint, the outline program only
  int pinned = -1;  // with the classic program: the pinned text of that number (`shaders::pinned`)
};

class Probe {
 public:
  // A device on the Vulkan implementation with validation; null (and a failure) without one.
  static std::unique_ptr<Probe> make();
  ~Probe();

  // The list drawn with the instance shader into an Rgba32Float target, pixels row by row.
  std::vector<Pixel> draw(std::span<const Instance> list, const Frame& frame);
  // A 2-D texture of those bytes (rows packed), usable for binding and as a render target.
  std::shared_ptr<gpu::Texture> texture(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                                        std::span<const std::uint8_t> bytes = {});
  // A texture's bytes, rows packed.
  std::vector<std::uint8_t> read(const std::shared_ptr<gpu::Texture>& texture);
  void submit(const std::shared_ptr<gpu::CommandEncoder>& encoder);
  // A render pass that only clears `view`.
  void clear(const std::shared_ptr<gpu::TextureView>& view, gpu::Color colour);

  // The subpixel program's pipeline as the renderer blends it, for `format`.
  std::shared_ptr<gpu::RenderPipeline> subpixel_pipeline(gpu::TextureFormat format);

  gpu::Device& device() { return *device_; }
  const std::shared_ptr<gpu::Device>& shared_device() const { return device_; }
  gpu::Queue& queue() { return *queue_; }

 private:
  std::shared_ptr<gpu::Instance> instance_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<gpu::BindGroupLayout> layouts_[2];
  std::shared_ptr<gpu::PipelineLayout> pipeline_layouts_[2];
  std::shared_ptr<gpu::RenderPipeline> pipelines_[2];
  std::shared_ptr<gpu::RenderPipeline> pinned_[8];
  std::vector<gpu::Error> errors_;
};

// Halves of a float list, for Rgba16Float texels.
std::vector<std::uint8_t> half_texels(std::span<const float> values);
// Rgba16Float bytes back to floats.
std::vector<float> from_halves(std::span<const std::uint8_t> bytes);

// One probe per test suite; its cases skip where there is no Vulkan device.
class ProbeSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { probe = Probe::make().release(); }
  static void TearDownTestSuite() {
    delete probe;
    probe = nullptr;
  }
  void SetUp() override {
    if (!probe) GTEST_SKIP() << "no Vulkan device";
  }
  static inline Probe* probe = nullptr;
};

}  // namespace veda_gpu_probe
