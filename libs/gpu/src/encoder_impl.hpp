// The encoder both implementations share: it checks each command and keeps a command list.
#pragma once

#include "commands.hpp"

namespace gpu::detail {

class CommandEncoderImpl : public ObjectBase<CommandEncoder>,
                           public std::enable_shared_from_this<CommandEncoderImpl> {
 public:
  CommandEncoderImpl(std::shared_ptr<DeviceBase> device, std::string label);
  ~CommandEncoderImpl() override;
  bool is_valid() const override { return valid_; }

  void copy_buffer_to_buffer(const std::shared_ptr<Buffer>& source, std::uint64_t source_offset,
                             const std::shared_ptr<Buffer>& destination,
                             std::uint64_t destination_offset, std::uint64_t size) override;
  void copy_buffer_to_texture(const ImageCopyBuffer& source, const ImageCopyTexture& destination,
                              const Extent3d& size) override;
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                              const Extent3d& size) override;
  void copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                               const Extent3d& size) override;
  void clear_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                    std::uint64_t size) override;
  void resolve_query_set(const std::shared_ptr<QuerySet>& query_set, std::uint32_t first_query,
                         std::uint32_t query_count, const std::shared_ptr<Buffer>& destination,
                         std::uint64_t destination_offset) override;
  std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDescriptor& descriptor) override;
  std::unique_ptr<ComputePass> begin_compute_pass(const ComputePassDescriptor& descriptor) override;
  void map_buffer_on_submit(const std::shared_ptr<Buffer>& buffer, MapMode mode,
                            std::uint64_t offset, std::uint64_t size, Callback callback) override;
  void on_submitted_work_done(Callback callback) override;
  std::shared_ptr<CommandBuffer> finish() override;

  // A failed command: reported once, and the command buffer will run nothing.
  void fail(std::string_view call, const std::string& reason);
  bool usable(std::string_view call);
  std::shared_ptr<BufferBase> use_buffer(const std::shared_ptr<Buffer>& buffer);
  std::shared_ptr<TextureBase> use_texture(const std::shared_ptr<Texture>& texture);
  void end_pass(Command pass);
  DeviceBase& device() { return *device_; }

 private:
  std::shared_ptr<DeviceBase> device_;
  bool valid_ = true;
  bool finished_ = false;
  bool pass_open_ = false;
  std::vector<Command> commands_;
  std::vector<std::shared_ptr<BufferBase>> buffers_;
  std::vector<std::shared_ptr<TextureBase>> textures_;
  std::vector<MapOnSubmit> maps_;
  std::vector<Callback> work_done_;
};

}  // namespace gpu::detail
