#include "encoder_impl.hpp"

#include <algorithm>
#include <expected>

#include <fmt/format.h>

namespace gpu::detail {

CommandEncoderImpl::CommandEncoderImpl(std::shared_ptr<DeviceBase> device, std::string label)
    : ObjectBase(ObjectKind::CommandEncoder, std::move(label), true), device_(std::move(device)) {}

CommandEncoderImpl::~CommandEncoderImpl() {
  for (auto& m : maps_)
    device_->defer(0, [cb = std::move(m.callback)](bool) {
      if (cb) cb({CallbackStatus::Aborted, "the encoder was dropped unfinished"});
    });
  for (auto& cb : work_done_)
    device_->defer(0, [cb = std::move(cb)](bool) {
      if (cb) cb({CallbackStatus::Aborted, "the encoder was dropped unfinished"});
    });
}

void CommandEncoderImpl::fail(std::string_view call, const std::string& reason) {
  if (!valid_) return;
  valid_ = false;
  device_->report(ErrorFilter::Validation, call, label(), reason);
}

bool CommandEncoderImpl::usable(std::string_view call) {
  if (finished_) {
    fail(call, "the encoder is finished");
    return false;
  }
  if (pass_open_) {
    fail(call, "a pass is open on the encoder");
    return false;
  }
  return valid_;
}

std::shared_ptr<BufferBase> CommandEncoderImpl::use_buffer(const std::shared_ptr<Buffer>& buffer) {
  auto b = std::static_pointer_cast<BufferBase>(buffer);
  if (std::ranges::find(buffers_, b) == buffers_.end()) buffers_.push_back(b);
  return b;
}

std::shared_ptr<TextureBase> CommandEncoderImpl::use_texture(const std::shared_ptr<Texture>& texture) {
  auto t = std::static_pointer_cast<TextureBase>(texture);
  if (std::ranges::find(textures_, t) == textures_.end()) textures_.push_back(t);
  return t;
}

namespace {
std::optional<std::string> buffer_problem(const std::shared_ptr<Buffer>& buffer, std::uint32_t usage,
                                          const char* usage_name) {
  if (auto bad = invalid_use(buffer.get(), "buffer")) return bad;
  if (!dynamic_cast<BufferBase*>(buffer.get())) return std::string("a buffer of another implementation was given");
  if (static_cast<BufferBase&>(*buffer).destroyed())
    return fmt::format("{} is destroyed", object_name("buffer", buffer->label()));
  if (!(buffer->usage() & usage))
    return fmt::format("{} lacks the usage {}", object_name("buffer", buffer->label()), usage_name);
  return std::nullopt;
}

std::optional<std::string> range_problem(const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
  if (!range_fits(offset, size, buffer.size()))
    return fmt::format("{} bytes at {} are beyond {}'s {} bytes", size, offset,
                       object_name("buffer", buffer.label()), buffer.size());
  return std::nullopt;
}
}  // namespace

void CommandEncoderImpl::copy_buffer_to_buffer(const std::shared_ptr<Buffer>& source,
                                               std::uint64_t source_offset,
                                               const std::shared_ptr<Buffer>& destination,
                                               std::uint64_t destination_offset, std::uint64_t size) {
  const char* call = "CommandEncoder::copy_buffer_to_buffer";
  if (!usable(call)) return;
  if (auto bad = buffer_problem(source, buffer_usage::COPY_SRC, "COPY_SRC")) return fail(call, *bad);
  if (auto bad = buffer_problem(destination, buffer_usage::COPY_DST, "COPY_DST")) return fail(call, *bad);
  if (source == destination) return fail(call, "a buffer cannot be copied into itself");
  if (size % COPY_BUFFER_ALIGNMENT || source_offset % COPY_BUFFER_ALIGNMENT ||
      destination_offset % COPY_BUFFER_ALIGNMENT)
    return fail(call, "copy offsets and size are multiples of 4");
  if (auto bad = range_problem(*source, source_offset, size)) return fail(call, *bad);
  if (auto bad = range_problem(*destination, destination_offset, size)) return fail(call, *bad);
  commands_.push_back(CopyBufferToBufferCmd{use_buffer(source), source_offset, use_buffer(destination),
                                            destination_offset, size});
}

void CommandEncoderImpl::copy_buffer_to_texture(const ImageCopyBuffer& source,
                                                const ImageCopyTexture& destination,
                                                const Extent3d& size) {
  const char* call = "CommandEncoder::copy_buffer_to_texture";
  if (!usable(call)) return;
  if (auto bad = buffer_problem(source.buffer, buffer_usage::COPY_SRC, "COPY_SRC")) return fail(call, *bad);
  if (auto bad = check_texture_copy(destination, size, texture_usage::COPY_DST)) return fail(call, *bad);
  auto bpr = source.bytes_per_row;
  auto rpi = source.rows_per_image;
  if (auto bad = check_buffer_layout(source.buffer->size(), source.offset, bpr, rpi,
                                     destination.texture->format(), size, true))
    return fail(call, *bad);
  commands_.push_back(CopyBufferToTextureCmd{
      BufferSide{use_buffer(source.buffer), source.offset, *bpr, *rpi},
      TextureSide{use_texture(destination.texture), destination.mip_level, destination.origin}, size});
}

void CommandEncoderImpl::copy_texture_to_buffer(const ImageCopyTexture& source,
                                                const ImageCopyBuffer& destination,
                                                const Extent3d& size) {
  const char* call = "CommandEncoder::copy_texture_to_buffer";
  if (!usable(call)) return;
  if (auto bad = check_texture_copy(source, size, texture_usage::COPY_SRC)) return fail(call, *bad);
  if (auto bad = buffer_problem(destination.buffer, buffer_usage::COPY_DST, "COPY_DST"))
    return fail(call, *bad);
  auto bpr = destination.bytes_per_row;
  auto rpi = destination.rows_per_image;
  if (auto bad = check_buffer_layout(destination.buffer->size(), destination.offset, bpr, rpi,
                                     source.texture->format(), size, true))
    return fail(call, *bad);
  commands_.push_back(CopyTextureToBufferCmd{
      TextureSide{use_texture(source.texture), source.mip_level, source.origin},
      BufferSide{use_buffer(destination.buffer), destination.offset, *bpr, *rpi}, size});
}

void CommandEncoderImpl::copy_texture_to_texture(const ImageCopyTexture& source,
                                                 const ImageCopyTexture& destination,
                                                 const Extent3d& size) {
  const char* call = "CommandEncoder::copy_texture_to_texture";
  if (!usable(call)) return;
  if (auto bad = check_texture_copy(source, size, texture_usage::COPY_SRC)) return fail(call, *bad);
  if (auto bad = check_texture_copy(destination, size, texture_usage::COPY_DST)) return fail(call, *bad);
  if (remove_srgb_suffix(source.texture->format()) != remove_srgb_suffix(destination.texture->format()))
    return fail(call, fmt::format("formats {} and {} differ", format_name(source.texture->format()),
                                  format_name(destination.texture->format())));
  if (source.texture == destination.texture && source.mip_level == destination.mip_level)
    return fail(call, "a copy within one mip level of a texture");
  commands_.push_back(CopyTextureToTextureCmd{
      TextureSide{use_texture(source.texture), source.mip_level, source.origin},
      TextureSide{use_texture(destination.texture), destination.mip_level, destination.origin}, size});
}

void CommandEncoderImpl::clear_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                                      std::uint64_t size) {
  const char* call = "CommandEncoder::clear_buffer";
  if (!usable(call)) return;
  if (auto bad = buffer_problem(buffer, buffer_usage::COPY_DST, "COPY_DST")) return fail(call, *bad);
  if (size == 0 && offset <= buffer->size()) size = buffer->size() - offset;
  if (offset % 4 || size % 4) return fail(call, "clear offset and size are multiples of 4");
  if (auto bad = range_problem(*buffer, offset, size)) return fail(call, *bad);
  commands_.push_back(ClearBufferCmd{use_buffer(buffer), offset, size});
}

void CommandEncoderImpl::resolve_query_set(const std::shared_ptr<QuerySet>& query_set,
                                           std::uint32_t first_query, std::uint32_t query_count,
                                           const std::shared_ptr<Buffer>& destination,
                                           std::uint64_t destination_offset) {
  const char* call = "CommandEncoder::resolve_query_set";
  if (!usable(call)) return;
  if (auto bad = invalid_use(query_set.get(), "query set")) return fail(call, *bad);
  if (auto bad = buffer_problem(destination, buffer_usage::QUERY_RESOLVE, "QUERY_RESOLVE"))
    return fail(call, *bad);
  if (!range_fits(first_query, query_count, query_set->count()))
    return fail(call, fmt::format("{} queries from {} are beyond the set's {}", query_count,
                                  first_query, query_set->count()));
  if (destination_offset % 256) return fail(call, "the destination offset is a multiple of 256");
  if (auto bad = range_problem(*destination, destination_offset, std::uint64_t(query_count) * 8))
    return fail(call, *bad);
  commands_.push_back(ResolveQuerySetCmd{std::static_pointer_cast<QuerySetBase>(query_set), first_query,
                                         query_count, use_buffer(destination), destination_offset});
}

void CommandEncoderImpl::map_buffer_on_submit(const std::shared_ptr<Buffer>& buffer, MapMode mode,
                                              std::uint64_t offset, std::uint64_t size,
                                              Callback callback) {
  auto* b = dynamic_cast<BufferBase*>(buffer.get());
  if (!b || finished_) {
    fail("CommandEncoder::map_buffer_on_submit", b ? "the encoder is finished" : "no buffer of this implementation");
    device_->defer(0, [cb = std::move(callback)](bool) {
      if (cb) cb({CallbackStatus::Error, "the map was refused"});
    });
    return;
  }
  maps_.push_back(MapOnSubmit{std::static_pointer_cast<BufferBase>(buffer), mode, offset, size,
                              std::move(callback)});
}

void CommandEncoderImpl::on_submitted_work_done(Callback callback) {
  work_done_.push_back(std::move(callback));
}

void CommandEncoderImpl::end_pass(Command pass) {
  pass_open_ = false;
  if (valid_) commands_.push_back(std::move(pass));
}

std::shared_ptr<CommandBuffer> CommandEncoderImpl::finish() {
  const char* call = "CommandEncoder::finish";
  if (pass_open_) fail(call, "a pass is still open");
  if (finished_) fail(call, "the encoder is already finished");
  finished_ = true;
  auto buffer = std::make_shared<CommandBufferImpl>(label(), valid_);
  buffer->device = device_;
  buffer->maps = std::move(maps_);
  buffer->work_done = std::move(work_done_);
  maps_.clear();
  work_done_.clear();
  if (valid_) {
    buffer->commands = std::move(commands_);
    buffer->buffers = std::move(buffers_);
    buffer->textures = std::move(textures_);
  }
  return buffer;
}

// ---- passes ----

namespace {

std::optional<std::string> timestamps_problem(DeviceBase& device, const PassTimestampWrites& t) {
  if (!device.features().contains(Feature::TimestampQuery))
    return std::string("timestamp writes need the feature TIMESTAMP_QUERY");
  if (auto bad = invalid_use(t.query_set.get(), "query set")) return bad;
  for (auto index : {t.beginning_index, t.end_index})
    if (index && *index >= t.query_set->count())
      return fmt::format("query {} is beyond the set's {}", *index, t.query_set->count());
  if (!t.beginning_index && !t.end_index) return std::string("timestamp writes name no query");
  return std::nullopt;
}

struct BoundGroup {
  std::shared_ptr<BindGroupBase> group;
};

// What the draw and dispatch checks need of the groups bound so far.
std::optional<std::string> groups_problem(const PipelineLayoutBase& layout,
                                          const std::vector<BoundGroup>& bound) {
  for (std::size_t i = 0; i < layout.descriptor.bind_group_layouts.size(); ++i) {
    if (i >= bound.size() || !bound[i].group) return fmt::format("bind group {} is not set", i);
    if (!bound[i].group->layout().compatible(layout.group(i)))
      return fmt::format("bind group {} does not fit the pipeline's layout", i);
  }
  return std::nullopt;
}

std::optional<std::string> offsets_problem(DeviceBase& device, const BindGroupBase& group,
                                           std::span<const std::uint32_t> offsets) {
  const auto& layout = group.layout();
  if (offsets.size() != layout.dynamic_count())
    return fmt::format("{} dynamic offsets given; the group has {} dynamic bindings", offsets.size(),
                       layout.dynamic_count());
  std::size_t k = 0;
  for (const auto& e : group.descriptor.entries) {
    const auto* le = layout.entry(e.binding);
    if (!le->has_dynamic_offset) continue;
    const auto offset = offsets[k++];
    const auto align = le->type == BindingType::UniformBuffer
                           ? device.limits().min_uniform_buffer_offset_alignment
                           : device.limits().min_storage_buffer_offset_alignment;
    if (offset % align) return fmt::format("dynamic offset {} is not a multiple of {}", offset, align);
    if (!range_fits(e.offset, offset, e.buffer->size()) ||
        !range_fits(e.offset + offset, e.size, e.buffer->size()))
      return fmt::format("dynamic offset {} puts binding {} beyond its buffer", offset, e.binding);
  }
  return std::nullopt;
}

// The checks either kind of pass makes of a bind group; a group that passes has its resources
// marked used and is recorded as bound at `index`.
std::expected<std::shared_ptr<BindGroupBase>, std::string> bind_group(
    CommandEncoderImpl& encoder, std::uint32_t index, const std::shared_ptr<BindGroup>& group,
    std::span<const std::uint32_t> offsets, std::vector<BoundGroup>& bound) {
  if (index >= encoder.device().limits().max_bind_groups)
    return std::unexpected(fmt::format("group index {} is beyond the limit", index));
  if (auto bad = invalid_use(group.get(), "bind group")) return std::unexpected(*bad);
  auto g = std::static_pointer_cast<BindGroupBase>(group);
  if (auto bad = offsets_problem(encoder.device(), *g, offsets)) return std::unexpected(*bad);
  for (const auto& e : g->descriptor.entries) {
    if (e.buffer) encoder.use_buffer(e.buffer);
    if (e.texture_view) encoder.use_texture(e.texture_view->texture());
  }
  if (bound.size() <= index) bound.resize(index + 1);
  bound[index].group = g;
  return g;
}

class RenderPassImpl : public RenderPass {
 public:
  RenderPassImpl(std::shared_ptr<CommandEncoderImpl> encoder, RenderPassCmd record)
      : encoder_(std::move(encoder)), record_(std::move(record)) {}
  ~RenderPassImpl() override {
    if (!ended_) end();
  }

  void set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline) override {
    if (!ok()) return;
    if (auto bad = invalid_use(pipeline.get(), "render pipeline")) return fail("set_pipeline", *bad);
    pipeline_ = std::static_pointer_cast<RenderPipelineBase>(pipeline);
    const auto& targets = pipeline_->descriptor.fragment ? pipeline_->descriptor.fragment->targets
                                                         : std::vector<ColorTargetState>{};
    if (targets.size() != record_.attachments.size())
      return fail("set_pipeline", fmt::format("the pipeline has {} targets; the pass has {} attachments",
                                              targets.size(), record_.attachments.size()));
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i].format != record_.attachments[i].view->format())
        return fail("set_pipeline", fmt::format("target {} is {}; the attachment is {}", i,
                                                format_name(targets[i].format),
                                                format_name(record_.attachments[i].view->format())));
    record_.commands.push_back(SetRenderPipelineCmd{pipeline_});
  }
  void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                      std::span<const std::uint32_t> offsets) override {
    if (!ok()) return;
    auto g = bind_group(*encoder_, index, group, offsets, bound_);
    if (!g) return fail("set_bind_group", g.error());
    record_.commands.push_back(SetBindGroupCmd{index, *g, {offsets.begin(), offsets.end()}});
  }
  void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<Buffer>& buffer,
                         std::uint64_t offset, std::uint64_t size) override {
    if (!ok()) return;
    if (slot >= encoder_->device().limits().max_vertex_buffers)
      return fail("set_vertex_buffer", fmt::format("slot {} is beyond the limit", slot));
    if (auto bad = buffer_problem(buffer, buffer_usage::VERTEX, "VERTEX")) return fail("set_vertex_buffer", *bad);
    if (size == 0 && offset <= buffer->size()) size = buffer->size() - offset;
    if (auto bad = range_problem(*buffer, offset, size)) return fail("set_vertex_buffer", *bad);
    if (vertex_set_.size() <= slot) vertex_set_.resize(slot + 1);
    vertex_set_[slot] = true;
    record_.commands.push_back(SetVertexBufferCmd{slot, encoder_->use_buffer(buffer), offset, size});
  }
  void set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format,
                        std::uint64_t offset, std::uint64_t size) override {
    if (!ok()) return;
    if (auto bad = buffer_problem(buffer, buffer_usage::INDEX, "INDEX")) return fail("set_index_buffer", *bad);
    if (size == 0 && offset <= buffer->size()) size = buffer->size() - offset;
    if (auto bad = range_problem(*buffer, offset, size)) return fail("set_index_buffer", *bad);
    if (offset % (format == IndexFormat::Uint16 ? 2 : 4))
      return fail("set_index_buffer", "the offset is not aligned to the index size");
    index_format_ = format;
    index_count_ = size / (format == IndexFormat::Uint16 ? 2 : 4);
    record_.commands.push_back(SetIndexBufferCmd{encoder_->use_buffer(buffer), format, offset, size});
  }
  void set_viewport(float x, float y, float width, float height, float min_depth,
                    float max_depth) override {
    if (!ok()) return;
    if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= record_.width &&
          y + height <= record_.height && min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth))
      return fail("set_viewport", fmt::format("viewport ({}, {}, {}, {}) is outside the {}x{} attachment",
                                              x, y, width, height, record_.width, record_.height));
    record_.commands.push_back(SetViewportCmd{x, y, width, height, min_depth, max_depth});
  }
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) override {
    if (!ok()) return;
    if (std::uint64_t(x) + width > record_.width || std::uint64_t(y) + height > record_.height)
      return fail("set_scissor_rect", fmt::format("scissor ({}, {}, {}, {}) is outside the {}x{} attachment",
                                                  x, y, width, height, record_.width, record_.height));
    record_.commands.push_back(SetScissorCmd{x, y, width, height});
  }
  bool clear_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                  const Color& color) override {
    if (!ok()) return true;
    if (std::uint64_t(x) + width > record_.width || std::uint64_t(y) + height > record_.height) {
      fail("clear_rect", fmt::format("rectangle ({}, {}, {}, {}) is outside the {}x{} attachment", x, y, width,
                                     height, record_.width, record_.height));
      return true;
    }
    if (width && height) record_.commands.push_back(ClearRectCmd{x, y, width, height, color});
    return true;
  }
  void set_blend_constant(const Color& color) override {
    if (!ok()) return;
    record_.commands.push_back(SetBlendConstantCmd{color});
  }
  void set_immediates(std::uint32_t offset, std::span<const std::byte> data) override {
    if (!ok()) return;
    if (offset % 4 || data.size() % 4 ||
        !range_fits(offset, data.size(), encoder_->device().limits().max_immediate_size))
      return fail("set_immediates", fmt::format("{} bytes at {} are misaligned or beyond the limit",
                                                data.size(), offset));
    immediates_end_ = std::max<std::uint64_t>(immediates_end_, offset + data.size());
    record_.commands.push_back(SetImmediatesCmd{offset, {data.begin(), data.end()}});
  }
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
            std::uint32_t first_instance) override {
    if (!ok() || !ready("draw", false)) return;
    record_.commands.push_back(DrawCmd{vertex_count, instance_count, first_vertex, first_instance});
  }
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                    std::int32_t base_vertex, std::uint32_t first_instance) override {
    if (!ok() || !ready("draw_indexed", true)) return;
    if (!range_fits(first_index, index_count, index_count_))
      return fail("draw_indexed", fmt::format("{} indices from {} are beyond the index buffer's {}",
                                              index_count, first_index, index_count_));
    record_.commands.push_back(
        DrawIndexedCmd{index_count, instance_count, first_index, base_vertex, first_instance});
  }
  void end() override {
    if (ended_) return;
    ended_ = true;
    encoder_->end_pass(std::move(record_));
  }

 private:
  bool ok() {
    if (ended_) {
      encoder_->fail("RenderPass", "the pass has ended");
      return false;
    }
    return encoder_->is_valid();
  }
  void fail(std::string_view what, const std::string& reason) {
    encoder_->fail(fmt::format("RenderPass::{}", what), reason);
  }
  bool ready(std::string_view what, bool indexed) {
    if (!pipeline_) {
      fail(what, "no pipeline is set");
      return false;
    }
    if (auto bad = groups_problem(pipeline_->layout(), bound_)) {
      fail(what, *bad);
      return false;
    }
    for (std::size_t slot = 0; slot < pipeline_->descriptor.vertex.buffers.size(); ++slot)
      if (slot >= vertex_set_.size() || !vertex_set_[slot]) {
        fail(what, fmt::format("vertex buffer {} is not set", slot));
        return false;
      }
    if (immediates_end_ > pipeline_->layout().descriptor.immediate_size) {
      fail(what, "immediate data is beyond the pipeline layout's immediate size");
      return false;
    }
    if (indexed) {
      if (!index_format_) {
        fail(what, "no index buffer is set");
        return false;
      }
      const auto& strip = pipeline_->descriptor.primitive.strip_index_format;
      if (strip && *strip != *index_format_) {
        fail(what, "the index format differs from the pipeline's strip index format");
        return false;
      }
    }
    return true;
  }

  std::shared_ptr<CommandEncoderImpl> encoder_;
  RenderPassCmd record_;
  bool ended_ = false;
  std::shared_ptr<RenderPipelineBase> pipeline_;
  std::vector<BoundGroup> bound_;
  std::vector<bool> vertex_set_;
  std::optional<IndexFormat> index_format_;
  std::uint64_t index_count_ = 0;
  std::uint64_t immediates_end_ = 0;
};

class ComputePassImpl : public ComputePass {
 public:
  ComputePassImpl(std::shared_ptr<CommandEncoderImpl> encoder, ComputePassCmd record)
      : encoder_(std::move(encoder)), record_(std::move(record)) {}
  ~ComputePassImpl() override {
    if (!ended_) end();
  }
  void set_pipeline(const std::shared_ptr<ComputePipeline>& pipeline) override {
    if (!ok()) return;
    if (auto bad = invalid_use(pipeline.get(), "compute pipeline")) return fail("set_pipeline", *bad);
    pipeline_ = std::static_pointer_cast<ComputePipelineBase>(pipeline);
    record_.commands.push_back(SetComputePipelineCmd{pipeline_});
  }
  void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                      std::span<const std::uint32_t> offsets) override {
    if (!ok()) return;
    auto g = bind_group(*encoder_, index, group, offsets, bound_);
    if (!g) return fail("set_bind_group", g.error());
    record_.commands.push_back(SetBindGroupCmd{index, *g, {offsets.begin(), offsets.end()}});
  }
  void set_immediates(std::uint32_t offset, std::span<const std::byte> data) override {
    if (!ok()) return;
    if (offset % 4 || data.size() % 4 ||
        !range_fits(offset, data.size(), encoder_->device().limits().max_immediate_size))
      return fail("set_immediates", "immediate data is misaligned or beyond the limit");
    record_.commands.push_back(SetImmediatesCmd{offset, {data.begin(), data.end()}});
  }
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
    if (!ok()) return;
    if (!pipeline_) return fail("dispatch_workgroups", "no pipeline is set");
    if (auto bad = groups_problem(pipeline_->layout(), bound_)) return fail("dispatch_workgroups", *bad);
    const auto max = encoder_->device().limits().max_compute_workgroups_per_dimension;
    if (x > max || y > max || z > max)
      return fail("dispatch_workgroups", fmt::format("({}, {}, {}) workgroups are beyond the limit {}", x, y, z, max));
    record_.commands.push_back(DispatchCmd{x, y, z});
  }
  void end() override {
    if (ended_) return;
    ended_ = true;
    encoder_->end_pass(std::move(record_));
  }

 private:
  bool ok() { return !ended_ && encoder_->is_valid(); }
  void fail(std::string_view what, const std::string& reason) {
    encoder_->fail(fmt::format("ComputePass::{}", what), reason);
  }
  std::shared_ptr<CommandEncoderImpl> encoder_;
  ComputePassCmd record_;
  bool ended_ = false;
  std::shared_ptr<ComputePipelineBase> pipeline_;
  std::vector<BoundGroup> bound_;
};

}  // namespace

std::unique_ptr<RenderPass> CommandEncoderImpl::begin_render_pass(const RenderPassDescriptor& d) {
  const char* call = "CommandEncoder::begin_render_pass";
  RenderPassCmd record;
  record.label = d.label;
  const bool was_usable = usable(call);
  auto check = [&]() -> std::optional<std::string> {
    if (d.color_attachments.empty()) return std::string("a render pass needs a colour attachment");
    if (d.color_attachments.size() > device_->limits().max_color_attachments)
      return std::string("too many colour attachments");
    for (const auto& a : d.color_attachments) {
      if (auto bad = invalid_use(a.view.get(), "texture view")) return bad;
      auto& view = static_cast<TextureViewBase&>(*a.view);
      auto& tex = view.base();
      if (tex.destroyed()) return fmt::format("{} is destroyed", object_name("texture", tex.label()));
      if (!(tex.descriptor().usage & texture_usage::RENDER_ATTACHMENT))
        return fmt::format("{} lacks the usage RENDER_ATTACHMENT", object_name("texture", tex.label()));
      if (view.descriptor().mip_level_count != 1u) return std::string("an attachment view has one mip level");
      const auto w = tex.mip_width(view.descriptor().base_mip_level);
      const auto h = tex.mip_height(view.descriptor().base_mip_level);
      if (record.attachments.empty()) {
        record.width = w;
        record.height = h;
      } else if (w != record.width || h != record.height) {
        return std::string("attachments differ in size");
      }
      record.attachments.push_back(ColorAttachmentRecord{
          std::static_pointer_cast<TextureViewBase>(a.view), a.load, a.clear_value, a.store});
      use_texture(view.texture());
    }
    if (d.timestamp_writes) {
      if (auto bad = timestamps_problem(*device_, *d.timestamp_writes)) return bad;
      record.timestamps = TimestampsRecord{std::static_pointer_cast<QuerySetBase>(d.timestamp_writes->query_set),
                                           d.timestamp_writes->beginning_index, d.timestamp_writes->end_index};
    }
    return std::nullopt;
  };
  if (was_usable)
    if (auto bad = check()) fail(call, *bad);
  pass_open_ = true;
  return std::make_unique<RenderPassImpl>(shared_from_this(), std::move(record));
}

std::unique_ptr<ComputePass> CommandEncoderImpl::begin_compute_pass(const ComputePassDescriptor& d) {
  const char* call = "CommandEncoder::begin_compute_pass";
  ComputePassCmd record;
  record.label = d.label;
  if (usable(call) && d.timestamp_writes) {
    if (auto bad = timestamps_problem(*device_, *d.timestamp_writes)) fail(call, *bad);
    else
      record.timestamps = TimestampsRecord{std::static_pointer_cast<QuerySetBase>(d.timestamp_writes->query_set),
                                           d.timestamp_writes->beginning_index, d.timestamp_writes->end_index};
  }
  pass_open_ = true;
  return std::make_unique<ComputePassImpl>(shared_from_this(), std::move(record));
}

}  // namespace gpu::detail
