// The Vulkan backend's command recording: copies, clears, query resolves and render and
// compute passes, each behind a full barrier, with image layouts tracked per mip level.
#include "vulkan_objects.hpp"

#include <cstring>
#include <variant>

#include <base/overloaded.hpp>

namespace gpu::vulkan {

void Recorder::barrier() {
  VkMemoryBarrier2 m{};
  m.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &m;
  vkCmdPipelineBarrier2(cb, &dep);
}

void Recorder::host_barrier() {
  VkMemoryBarrier2 m{};
  m.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  m.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  m.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_HOST_WRITE_BIT;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &m;
  vkCmdPipelineBarrier2(cb, &dep);
}

// Moves mip levels to a layout, with a full barrier.
void Recorder::layout(VkTextureImpl& t, std::uint32_t base_mip, std::uint32_t mips, VkImageLayout to) {
  std::vector<VkImageMemoryBarrier2> barriers;
  for (std::uint32_t mip = base_mip; mip < base_mip + mips; ++mip) {
    if (t.layouts[mip] == to) continue;
    VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = t.layouts[mip];
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, 1};
    barriers.push_back(b);
    t.layouts[mip] = to;
  }
  if (barriers.empty()) return;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.imageMemoryBarrierCount = static_cast<std::uint32_t>(barriers.size());
  dep.pImageMemoryBarriers = barriers.data();
  vkCmdPipelineBarrier2(cb, &dep);
}

VkBufferImageCopy Recorder::region(const BufferSide& b, const TextureSide& t, const Extent3d& size) {
  VkBufferImageCopy r{};
  r.bufferOffset = b.offset;
  const auto texel = block_copy_size(t.texture->format()).value_or(4);
  const auto block = block_dimension(t.texture->format());
  r.bufferRowLength = b.bytes_per_row / texel * block;
  r.bufferImageHeight = b.rows_per_image * block;
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, t.mip_level, 0, 1};
  r.imageOffset = {static_cast<std::int32_t>(t.origin.x), static_cast<std::int32_t>(t.origin.y), 0};
  r.imageExtent = {size.width, size.height, 1};
  return r;
}

void Recorder::reset_queries(const std::optional<TimestampsRecord>& t) {
  if (!t) return;
  auto pool = static_cast<VkQuerySetImpl&>(*t->query_set).handle;
  for (auto i : {t->beginning, t->end})
    if (i) vkCmdResetQueryPool(cb, pool, *i, 1);
}

void Recorder::stamp(const std::optional<TimestampsRecord>& t, bool beginning) {
  if (!t) return;
  const auto i = beginning ? t->beginning : t->end;
  if (i) vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, static_cast<VkQuerySetImpl&>(*t->query_set).handle, *i);
}

void Recorder::bind_for(VkPipelineBindPoint point, PipelineLayoutBase& layout, const Bindings& b) {
  for (std::size_t i = 0; i < layout.descriptor.bind_group_layouts.size(); ++i) {
    const auto* g = b.groups[i];
    auto set = static_cast<VkBindGroupImpl&>(*g->group).set;
    vkCmdBindDescriptorSets(cb, point, vklayout(layout), static_cast<std::uint32_t>(i), 1, &set,
                            static_cast<std::uint32_t>(g->offsets.size()), g->offsets.data());
  }
  if (layout.descriptor.immediate_size)
    vkCmdPushConstants(cb, vklayout(layout), IMMEDIATE_STAGES, 0, layout.descriptor.immediate_size,
                       b.immediates.data());
}

void Recorder::sampled_textures(const std::vector<const SetBindGroupCmd*>& groups) {
  for (const auto* g : groups)
    for (const auto& e : g->group->descriptor.entries)
      if (e.texture_view) {
        auto& view = static_cast<TextureViewBase&>(*e.texture_view);
        layout(vktex(view.base()), view.descriptor().base_mip_level, *view.descriptor().mip_level_count,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      }
}

void Recorder::run(const Command& command) {
  barrier();
  std::visit(base::Overloaded{
      [&](const CopyBufferToBufferCmd& c) {
        VkBufferCopy r{c.source_offset, c.destination_offset, c.size};
        if (c.size) vkCmdCopyBuffer(cb, vkbuf(c.source), vkbuf(c.destination), 1, &r);
      },
      [&](const CopyBufferToTextureCmd& c) {
        auto& t = vktex(*c.destination.texture);
        layout(t, c.destination.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        auto r = region(c.source, c.destination, c.size);
        if (c.size.width && c.size.height)
          vkCmdCopyBufferToImage(cb, vkbuf(c.source.buffer), t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
      },
      [&](const CopyTextureToBufferCmd& c) {
        auto& t = vktex(*c.source.texture);
        layout(t, c.source.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        auto r = region(c.destination, c.source, c.size);
        if (c.size.width && c.size.height)
          vkCmdCopyImageToBuffer(cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vkbuf(c.destination.buffer), 1, &r);
      },
      [&](const CopyTextureToTextureCmd& c) {
        auto& s = vktex(*c.source.texture);
        auto& d = vktex(*c.destination.texture);
        layout(s, c.source.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        layout(d, c.destination.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageCopy r{};
        r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, c.source.mip_level, 0, 1};
        r.srcOffset = {static_cast<std::int32_t>(c.source.origin.x), static_cast<std::int32_t>(c.source.origin.y), 0};
        r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, c.destination.mip_level, 0, 1};
        r.dstOffset = {static_cast<std::int32_t>(c.destination.origin.x), static_cast<std::int32_t>(c.destination.origin.y), 0};
        r.extent = {c.size.width, c.size.height, 1};
        if (c.size.width && c.size.height)
          vkCmdCopyImage(cb, s.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
      },
      [&](const ClearBufferCmd& c) {
        if (c.size) vkCmdFillBuffer(cb, vkbuf(c.buffer), c.offset, c.size, 0);
      },
      [&](const ResolveQuerySetCmd& c) {
        vkCmdCopyQueryPoolResults(cb, static_cast<VkQuerySetImpl&>(*c.query_set).handle, c.first, c.count,
                                  vkbuf(c.destination), c.offset, 8, VK_QUERY_RESULT_64_BIT);
      },
      [&](const RenderPassCmd& pass) { render_pass(pass); },
      [&](const ComputePassCmd& pass) { compute_pass(pass); },
  }, command);
}

VkClearValue Recorder::clear_value(TextureFormat format, const Color& c) {
  VkClearValue v{};
  const auto name = format_name(format);
  if (name.ends_with("Uint")) {
    v.color.uint32[0] = static_cast<std::uint32_t>(c.r);
    v.color.uint32[1] = static_cast<std::uint32_t>(c.g);
    v.color.uint32[2] = static_cast<std::uint32_t>(c.b);
    v.color.uint32[3] = static_cast<std::uint32_t>(c.a);
  } else if (name.ends_with("Sint")) {
    v.color.int32[0] = static_cast<std::int32_t>(c.r);
    v.color.int32[1] = static_cast<std::int32_t>(c.g);
    v.color.int32[2] = static_cast<std::int32_t>(c.b);
    v.color.int32[3] = static_cast<std::int32_t>(c.a);
  } else {
    v.color.float32[0] = static_cast<float>(c.r);
    v.color.float32[1] = static_cast<float>(c.g);
    v.color.float32[2] = static_cast<float>(c.b);
    v.color.float32[3] = static_cast<float>(c.a);
  }
  return v;
}

void Recorder::render_pass(const RenderPassCmd& pass) {
  std::vector<const SetBindGroupCmd*> all_groups;
  for (const auto& c : pass.commands)
    if (auto* g = std::get_if<SetBindGroupCmd>(&c)) all_groups.push_back(g);
  sampled_textures(all_groups);
  reset_queries(pass.timestamps);
  std::vector<VkRenderingAttachmentInfo> attachments;
  for (const auto& a : pass.attachments) {
    auto& view = static_cast<VkViewImpl&>(*a.view);
    layout(vktex(view.base()), view.descriptor().base_mip_level, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    info.imageView = view.handle;
    info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    info.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    info.clearValue = clear_value(view.format(), a.clear_value);
    attachments.push_back(info);
  }
  barrier();
  stamp(pass.timestamps, true);
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, {pass.width, pass.height}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<std::uint32_t>(attachments.size());
  info.pColorAttachments = attachments.data();
  vkCmdBeginRendering(cb, &info);
  // WebGPU's clip space has y up: a viewport of negative height flips it.
  VkViewport viewport{0, float(pass.height), float(pass.width), -float(pass.height), 0, 1};
  VkRect2D scissor{{0, 0}, {pass.width, pass.height}};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
  const float zero[4] = {0, 0, 0, 0};
  vkCmdSetBlendConstants(cb, zero);
  Bindings bindings;
  std::shared_ptr<RenderPipelineBase> pipeline;
  bindings.immediates.resize(256);
  bindings.groups.resize(8, nullptr);
  for (const auto& c : pass.commands)
    std::visit(base::Overloaded{
        [&](const SetRenderPipelineCmd& s) {
          pipeline = s.pipeline;
          vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, static_cast<VkRenderPipelineImpl&>(*pipeline).handle);
        },
        [&](const SetBindGroupCmd& s) { bindings.groups[s.index] = &s; },
        [&](const SetVertexBufferCmd& s) {
          VkBuffer b = vkbuf(s.buffer);
          VkDeviceSize offset = s.offset, size = s.size;
          vkCmdBindVertexBuffers2(cb, s.slot, 1, &b, &offset, &size, nullptr);
        },
        [&](const SetIndexBufferCmd& s) {
          vkCmdBindIndexBuffer(cb, vkbuf(s.buffer), s.offset,
                               s.format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        },
        [&](const SetViewportCmd& s) {
          VkViewport v{s.x, s.y + s.height, s.width, -s.height, s.min_depth, s.max_depth};
          vkCmdSetViewport(cb, 0, 1, &v);
        },
        [&](const SetScissorCmd& s) {
          VkRect2D r{{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y)}, {s.width, s.height}};
          vkCmdSetScissor(cb, 0, 1, &r);
        },
        [&](const SetBlendConstantCmd& s) {
          const float c[4] = {float(s.color.r), float(s.color.g), float(s.color.b), float(s.color.a)};
          vkCmdSetBlendConstants(cb, c);
        },
        [&](const SetImmediatesCmd& s) {
          std::memcpy(bindings.immediates.data() + s.offset, s.data.data(), s.data.size());
        },
        [&](const ClearRectCmd& s) {
          std::vector<VkClearAttachment> clears;
          for (std::uint32_t i = 0; i < pass.attachments.size(); ++i)
            clears.push_back({VK_IMAGE_ASPECT_COLOR_BIT, i, clear_value(pass.attachments[i].view->format(), s.color)});
          VkClearRect rect{{{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y)}, {s.width, s.height}}, 0, 1};
          vkCmdClearAttachments(cb, static_cast<std::uint32_t>(clears.size()), clears.data(), 1, &rect);
        },
        [&](const DrawCmd& s) {
          bind_for(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout(), bindings);
          vkCmdDraw(cb, s.vertex_count, s.instance_count, s.first_vertex, s.first_instance);
        },
        [&](const DrawIndexedCmd& s) {
          bind_for(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout(), bindings);
          vkCmdDrawIndexed(cb, s.index_count, s.instance_count, s.first_index, s.base_vertex, s.first_instance);
        },
    }, c);
  vkCmdEndRendering(cb);
  stamp(pass.timestamps, false);
}

void Recorder::compute_pass(const ComputePassCmd& pass) {
  std::vector<const SetBindGroupCmd*> all_groups;
  for (const auto& c : pass.commands)
    if (auto* g = std::get_if<SetBindGroupCmd>(&c)) all_groups.push_back(g);
  sampled_textures(all_groups);
  reset_queries(pass.timestamps);
  barrier();
  stamp(pass.timestamps, true);
  Bindings bindings;
  bindings.immediates.resize(256);
  bindings.groups.resize(8, nullptr);
  std::shared_ptr<ComputePipelineBase> pipeline;
  for (const auto& c : pass.commands)
    std::visit(base::Overloaded{
        [&](const SetComputePipelineCmd& s) {
          pipeline = s.pipeline;
          vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, static_cast<VkComputePipelineImpl&>(*pipeline).handle);
        },
        [&](const SetBindGroupCmd& s) { bindings.groups[s.index] = &s; },
        [&](const SetImmediatesCmd& s) {
          std::memcpy(bindings.immediates.data() + s.offset, s.data.data(), s.data.size());
        },
        [&](const DispatchCmd& s) {
          bind_for(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->layout(), bindings);
          vkCmdDispatch(cb, s.x, s.y, s.z);
          barrier();
        },
    }, c);
  stamp(pass.timestamps, false);
}

}  // namespace gpu::vulkan
