#pragma once
// The native command encoder: one Metal command buffer opened lazily, one blit encoder per run
// of copies, and the keep list that holds every resource until the work completes.
#include <veda_gpu/metal/device.hpp>

#include <gpu/encoder.hpp>

namespace veda_gpu::metal {

// The open Metal objects of a recording.
struct Open {
  enum class Kind : std::uint8_t { Empty, Buffer, Blit };
  Kind kind = Kind::Empty;
  std::shared_ptr<mtl::CommandBuffer> cb;
  std::shared_ptr<mtl::BlitEncoder> blit;
};

// What a finished encoder hands to submit.
struct Recorded {
  std::shared_ptr<mtl::CommandBuffer> cb;
  KeepList keep;
  std::shared_ptr<Shared> shared;
  bool drawable = false;
  std::vector<Due> on_done;  // run once this command buffer retires
};

struct Rec {
  std::shared_ptr<Shared> shared;
  Open open;
  KeepList keep;
  bool drawable = false;
  std::vector<Due> on_done;
  std::mutex mutex;

  explicit Rec(std::shared_ptr<Shared> shared);
  ~Rec();
  // The command buffer a pass encodes into; ends an open blit encoder.
  mtl::CommandBuffer& pass_buffer();
  mtl::BlitEncoder& blit();
};

class MetalEncoder final : public gpu::CommandEncoder {
 public:
  explicit MetalEncoder(std::shared_ptr<Shared> shared);
  const std::shared_ptr<Rec>& rec() const { return rec_; }

  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  void copy_buffer_to_buffer(const std::shared_ptr<gpu::Buffer>& source, std::uint64_t source_offset,
                             const std::shared_ptr<gpu::Buffer>& destination,
                             std::uint64_t destination_offset, std::uint64_t size) override;
  void copy_buffer_to_texture(const gpu::ImageCopyBuffer& source, const gpu::ImageCopyTexture& destination,
                              const gpu::Extent3d& size) override;
  void copy_texture_to_buffer(const gpu::ImageCopyTexture& source, const gpu::ImageCopyBuffer& destination,
                              const gpu::Extent3d& size) override;
  void copy_texture_to_texture(const gpu::ImageCopyTexture& source, const gpu::ImageCopyTexture& destination,
                               const gpu::Extent3d& size) override;
  void clear_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::uint64_t size) override;
  void resolve_query_set(const std::shared_ptr<gpu::QuerySet>& query_set, std::uint32_t first_query,
                         std::uint32_t query_count, const std::shared_ptr<gpu::Buffer>& destination,
                         std::uint64_t destination_offset) override;
  std::unique_ptr<gpu::RenderPass> begin_render_pass(const gpu::RenderPassDescriptor& descriptor) override;
  std::unique_ptr<gpu::ComputePass> begin_compute_pass(const gpu::ComputePassDescriptor& descriptor) override;
  void map_buffer_on_submit(const std::shared_ptr<gpu::Buffer>& buffer, gpu::MapMode mode,
                            std::uint64_t offset, std::uint64_t size, gpu::Callback callback) override;
  void on_submitted_work_done(gpu::Callback callback) override;
  std::shared_ptr<gpu::CommandBuffer> finish() override;

 private:
  std::shared_ptr<Rec> rec_;
  std::string label_;
};

class MetalCommandBuffer final : public gpu::CommandBuffer {
 public:
  explicit MetalCommandBuffer(std::optional<Recorded> recorded) : recorded_(std::move(recorded)) {}
  ~MetalCommandBuffer() override;
  // The recording, once; none when nothing was recorded or it was taken.
  std::optional<Recorded> take();
  bool recorded();
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }

 private:
  std::mutex mutex_;
  std::optional<Recorded> recorded_;
  std::string label_;
};

// A buffer's layout on one side of a texture copy.
struct BufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
};

// Records copies that set every texel of every level and layer to zero bytes.
void zero_texture(mtl::BlitEncoder& blit, const std::shared_ptr<mtl::Buffer>& zeros,
                  const TextureRaw& texture);
// Records the copy of a buffer region into a texture region; the ranges are checked first.
void buffer_to_texture(mtl::BlitEncoder& blit, const std::shared_ptr<mtl::Buffer>& source,
                       std::uint64_t source_size, const BufferLayout& layout, const TextureRaw& texture,
                       std::uint32_t mip_level, const gpu::Origin3d& origin, const gpu::Extent3d& extent);

}  // namespace veda_gpu::metal
