// Command encoding: copies, clears, render and compute passes.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <gpu/device.hpp>

namespace gpu {

class RenderPipeline;
class ComputePipeline;

// A finished list of commands, submitted once.
class CommandBuffer : public Object {};

class RenderPass {
 public:
  virtual ~RenderPass() = default;
  virtual void set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline) = 0;
  virtual void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                              std::span<const std::uint32_t> dynamic_offsets = {}) = 0;
  virtual void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<Buffer>& buffer,
                                 std::uint64_t offset = 0, std::uint64_t size = 0) = 0;
  virtual void set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format,
                                std::uint64_t offset = 0, std::uint64_t size = 0) = 0;
  virtual void set_viewport(float x, float y, float width, float height, float min_depth,
                            float max_depth) = 0;
  virtual void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height) = 0;
  virtual void set_blend_constant(const Color& color) = 0;
  virtual void set_immediates(std::uint32_t offset, std::span<const std::byte> data) = 0;
  virtual void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0) = 0;
  virtual void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                            std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                            std::uint32_t first_instance = 0) = 0;
  // Sets the rectangle of every attachment to `color`, as a clear at load would; false when
  // the backend cannot, so the caller draws the whole target instead.
  virtual bool clear_rect(std::uint32_t /*x*/, std::uint32_t /*y*/, std::uint32_t /*width*/,
                          std::uint32_t /*height*/, const Color& /*color*/) {
    return false;
  }
  // Ends the pass; dropping an unended pass ends it too.
  virtual void end() = 0;
};

class ComputePass {
 public:
  virtual ~ComputePass() = default;
  virtual void set_pipeline(const std::shared_ptr<ComputePipeline>& pipeline) = 0;
  virtual void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                              std::span<const std::uint32_t> dynamic_offsets = {}) = 0;
  virtual void set_immediates(std::uint32_t offset, std::span<const std::byte> data) = 0;
  virtual void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1) = 0;
  virtual void end() = 0;
};

class CommandEncoder : public Object {
 public:
  virtual void copy_buffer_to_buffer(const std::shared_ptr<Buffer>& source,
                                     std::uint64_t source_offset,
                                     const std::shared_ptr<Buffer>& destination,
                                     std::uint64_t destination_offset, std::uint64_t size) = 0;
  virtual void copy_buffer_to_texture(const ImageCopyBuffer& source,
                                      const ImageCopyTexture& destination,
                                      const Extent3d& size) = 0;
  virtual void copy_texture_to_buffer(const ImageCopyTexture& source,
                                      const ImageCopyBuffer& destination,
                                      const Extent3d& size) = 0;
  virtual void copy_texture_to_texture(const ImageCopyTexture& source,
                                       const ImageCopyTexture& destination,
                                       const Extent3d& size) = 0;
  virtual void clear_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset = 0,
                            std::uint64_t size = 0) = 0;
  virtual void resolve_query_set(const std::shared_ptr<QuerySet>& query_set,
                                 std::uint32_t first_query, std::uint32_t query_count,
                                 const std::shared_ptr<Buffer>& destination,
                                 std::uint64_t destination_offset) = 0;
  // While a pass is open the encoder takes no other command.
  virtual std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDescriptor& descriptor) = 0;
  virtual std::unique_ptr<ComputePass> begin_compute_pass(
      const ComputePassDescriptor& descriptor) = 0;
  // Maps the buffer once the command buffer's submission is done; aborted when never submitted.
  virtual void map_buffer_on_submit(const std::shared_ptr<Buffer>& buffer, MapMode mode,
                                    std::uint64_t offset, std::uint64_t size,
                                    Callback callback) = 0;
  // Runs once this command buffer's submission is done; aborted when never submitted.
  virtual void on_submitted_work_done(Callback callback) = 0;
  virtual std::shared_ptr<CommandBuffer> finish() = 0;
};

}  // namespace gpu
