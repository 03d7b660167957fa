// The command list a finished encoder hands to its backend at submit.
#pragma once

#include <variant>

#include "core.hpp"

namespace gpu::detail {

struct CopyBufferToBufferCmd {
  std::shared_ptr<BufferBase> source;
  std::uint64_t source_offset;
  std::shared_ptr<BufferBase> destination;
  std::uint64_t destination_offset;
  std::uint64_t size;
};
// Buffer side with its row pitch resolved.
struct BufferSide {
  std::shared_ptr<BufferBase> buffer;
  std::uint64_t offset;
  std::uint32_t bytes_per_row;
  std::uint32_t rows_per_image;
};
struct TextureSide {
  std::shared_ptr<TextureBase> texture;
  std::uint32_t mip_level;
  Origin3d origin;
};
struct CopyBufferToTextureCmd {
  BufferSide source;
  TextureSide destination;
  Extent3d size;
};
struct CopyTextureToBufferCmd {
  TextureSide source;
  BufferSide destination;
  Extent3d size;
};
struct CopyTextureToTextureCmd {
  TextureSide source;
  TextureSide destination;
  Extent3d size;
};
struct ClearBufferCmd {
  std::shared_ptr<BufferBase> buffer;
  std::uint64_t offset;
  std::uint64_t size;
};
struct ResolveQuerySetCmd {
  std::shared_ptr<QuerySetBase> query_set;
  std::uint32_t first;
  std::uint32_t count;
  std::shared_ptr<BufferBase> destination;
  std::uint64_t offset;
};

struct TimestampsRecord {
  std::shared_ptr<QuerySetBase> query_set;
  std::optional<std::uint32_t> beginning;
  std::optional<std::uint32_t> end;
};

struct SetRenderPipelineCmd { std::shared_ptr<RenderPipelineBase> pipeline; };
struct SetComputePipelineCmd { std::shared_ptr<ComputePipelineBase> pipeline; };
struct SetBindGroupCmd {
  std::uint32_t index;
  std::shared_ptr<BindGroupBase> group;
  std::vector<std::uint32_t> offsets;
};
struct SetVertexBufferCmd {
  std::uint32_t slot;
  std::shared_ptr<BufferBase> buffer;
  std::uint64_t offset, size;
};
struct SetIndexBufferCmd {
  std::shared_ptr<BufferBase> buffer;
  IndexFormat format;
  std::uint64_t offset, size;
};
struct SetViewportCmd { float x, y, width, height, min_depth, max_depth; };
struct SetScissorCmd { std::uint32_t x, y, width, height; };
struct SetBlendConstantCmd { Color color; };
struct ClearRectCmd { std::uint32_t x, y, width, height; Color color; };
struct SetImmediatesCmd {
  std::uint32_t offset;
  std::vector<std::byte> data;
};
struct DrawCmd { std::uint32_t vertex_count, instance_count, first_vertex, first_instance; };
struct DrawIndexedCmd {
  std::uint32_t index_count, instance_count, first_index;
  std::int32_t base_vertex;
  std::uint32_t first_instance;
};
struct DispatchCmd { std::uint32_t x, y, z; };

using RenderCommand = std::variant<SetRenderPipelineCmd, SetBindGroupCmd, SetVertexBufferCmd,
                                   SetIndexBufferCmd, SetViewportCmd, SetScissorCmd,
                                   SetBlendConstantCmd, SetImmediatesCmd, DrawCmd, DrawIndexedCmd, ClearRectCmd>;
using ComputeCommand =
    std::variant<SetComputePipelineCmd, SetBindGroupCmd, SetImmediatesCmd, DispatchCmd>;

struct ColorAttachmentRecord {
  std::shared_ptr<TextureViewBase> view;
  LoadOp load;
  Color clear_value;
  StoreOp store;
};

struct RenderPassCmd {
  std::string label;
  std::vector<ColorAttachmentRecord> attachments;
  std::optional<TimestampsRecord> timestamps;
  std::vector<RenderCommand> commands;
  std::uint32_t width = 0, height = 0;
};
struct ComputePassCmd {
  std::string label;
  std::optional<TimestampsRecord> timestamps;
  std::vector<ComputeCommand> commands;
};

using Command = std::variant<CopyBufferToBufferCmd, CopyBufferToTextureCmd, CopyTextureToBufferCmd,
                             CopyTextureToTextureCmd, ClearBufferCmd, ResolveQuerySetCmd,
                             RenderPassCmd, ComputePassCmd>;

struct MapOnSubmit {
  std::shared_ptr<BufferBase> buffer;
  MapMode mode;
  std::uint64_t offset, size;
  Callback callback;
};

class CommandBufferImpl : public ObjectBase<CommandBuffer> {
 public:
  CommandBufferImpl(std::string label, bool valid)
      : ObjectBase(ObjectKind::CommandBuffer, std::move(label), valid) {}
  ~CommandBufferImpl() override;
  std::shared_ptr<DeviceBase> device;
  std::vector<Command> commands;
  std::vector<MapOnSubmit> maps;
  std::vector<Callback> work_done;
  std::atomic<bool> submitted{false};
  // Buffers and textures the commands use, to check at submit.
  std::vector<std::shared_ptr<BufferBase>> buffers;
  std::vector<std::shared_ptr<TextureBase>> textures;
  // What the backend keeps alive with the work (its own recording).
  std::shared_ptr<void> backend_state;
};

}  // namespace gpu::detail
