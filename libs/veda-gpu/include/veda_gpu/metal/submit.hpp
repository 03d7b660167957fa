#pragma once
// The native queue: submits command buffers on the device's one Metal queue, each under the
// next value of its shared-event timeline, holds a surface-drawing one for its present and
// retires finished work by polling.
#include <veda_gpu/metal/device.hpp>

namespace veda_gpu::metal {

struct MetalOutput;

class MetalQueue final : public gpu::Queue {
 public:
  explicit MetalQueue(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  gpu::SubmissionIndex submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) override;
  void write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) override;
  void write_texture(const gpu::ImageCopyTexture& destination, std::span<const std::byte> data,
                     const gpu::TextureDataLayout& layout, const gpu::Extent3d& size) override;
  void on_submitted_work_done(gpu::Callback callback) override;
  float timestamp_period() const override { return 1.0f; }

 private:
  std::shared_ptr<Shared> shared_;
};

// The queue's present of an acquired surface texture.
void present(MetalOutput& output);

}  // namespace veda_gpu::metal

namespace veda_gpu {
// Whether the queue is the native backend's.
bool native(const gpu::Queue& queue);
}  // namespace veda_gpu
