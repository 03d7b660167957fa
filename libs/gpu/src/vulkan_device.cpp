// The Vulkan backend's device: memory, buffers, textures, views, samplers, query sets, bind
// groups, shader modules and pipelines made through the driver, and submissions to its one
// queue, each fenced and released when it has run.
#include "vulkan_objects.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "spirv.hpp"

namespace gpu::vulkan {

namespace {

// An allocation that fits: host-visible and coherent first (lavapipe has only such memory).
std::expected<VkDeviceMemory, std::string> allocate(DeviceCtx& ctx, VkMemoryRequirements req,
                                                    bool& host_visible, bool& oom) {
  oom = false;
  std::optional<std::uint32_t> chosen;
  const VkMemoryPropertyFlags wanted[] = {
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
  for (auto flags : wanted) {
    for (std::uint32_t i = 0; i < ctx.memory.memoryTypeCount && !chosen; ++i)
      if ((req.memoryTypeBits & (1u << i)) && (ctx.memory.memoryTypes[i].propertyFlags & flags) == flags)
        chosen = i;
    if (chosen) break;
  }
  if (!chosen) return std::unexpected(std::string("no memory type fits"));
  const auto heap = ctx.memory.memoryHeaps[ctx.memory.memoryTypes[*chosen].heapIndex].size;
  if (req.size > heap || (ctx.max_allocation && req.size > ctx.max_allocation)) {
    oom = true;
    return std::unexpected(fmt::format("{} bytes are beyond the memory heap ({} bytes, at most {} at once)",
                                       req.size, heap, ctx.max_allocation));
  }
  host_visible = ctx.memory.memoryTypes[*chosen].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = req.size;
  info.memoryTypeIndex = *chosen;
  VkDeviceMemory memory;
  if (auto r = vkAllocateMemory(ctx.device, &info, nullptr, &memory); r != VK_SUCCESS) {
    oom = out_of_memory(r);
    return std::unexpected(fmt::format("allocating {} bytes failed: {}", req.size, vk_text(r)));
  }
  return memory;
}

// Specialization data of a stage: the named constants as the unit declares them.
struct Specialization {
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<std::uint32_t> data;
  VkSpecializationInfo info{};
  const VkSpecializationInfo* make(const ShaderUnit& unit, const std::vector<ConstantEntry>& constants) {
    const auto known = spec_constants(unit.words);
    for (const auto& c : constants)
      for (const auto& k : known)
        if (k.name == c.name) {
          entries.push_back({k.id, static_cast<std::uint32_t>(data.size() * 4), 4});
          data.push_back(spec_value(k.type, c.value).value_or(0));  // checked at creation
        }
    if (entries.empty()) return nullptr;
    info.mapEntryCount = static_cast<std::uint32_t>(entries.size());
    info.pMapEntries = entries.data();
    info.dataSize = data.size() * 4;
    info.pData = data.data();
    return &info;
  }
};

class VkDeviceImpl : public DeviceBase {
 public:
  VkDeviceImpl(DeviceDescriptor d, AdapterInfo info, std::shared_ptr<DeviceCtx> ctx, float period)
      : DeviceBase(std::move(d), std::move(info)), ctx_(std::move(ctx)), period_(period) {}
  ~VkDeviceImpl() override {
    vkDeviceWaitIdle(ctx_->device);
    release_all();
  }

  std::vector<std::byte> pipeline_cache_data() const override {
    if (!ctx_->pipeline_cache) return {};
    std::size_t size = 0;
    if (vkGetPipelineCacheData(ctx_->device, ctx_->pipeline_cache, &size, nullptr) != VK_SUCCESS) return {};
    std::vector<std::byte> out(size);
    // The cache may grow between the two calls: then it answers incomplete and nothing is kept.
    if (vkGetPipelineCacheData(ctx_->device, ctx_->pipeline_cache, &size, out.data()) != VK_SUCCESS) return {};
    out.resize(size);
    return out;
  }

  Made<BufferBase> backend_buffer(const BufferDescriptor& d) override { return make_buffer(d, true); }

  // Buffers start zeroed. What the host can see is cleared here; what only the GPU reads is
  // cleared on the queue ahead of the next submission, where first touching fresh memory
  // costs the caller nothing. `zero` false: the caller writes every byte before anything reads.
  Made<BufferBase> make_buffer(const BufferDescriptor& d, bool zero) {
    auto b = std::make_shared<VkBufferImpl>(self(), d, ctx_);
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = std::max<std::uint64_t>(4, (d.size + 3) / 4 * 4);
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (d.usage & buffer_usage::INDEX) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.usage & buffer_usage::VERTEX) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.usage & buffer_usage::UNIFORM) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (d.usage & buffer_usage::STORAGE) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (d.usage & buffer_usage::INDIRECT) info.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const char* call = "Device::create_buffer";
    if (auto r = vkCreateBuffer(ctx_->device, &info, nullptr, &b->buffer); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the buffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(ctx_->device, b->buffer, &req);
    bool host = false, oom = false;
    auto memory = allocate(*ctx_, req, host, oom);
    if (!memory)
      return std::unexpected(make_error(oom ? ErrorFilter::OutOfMemory : ErrorFilter::Internal, call, d.label, memory.error()));
    b->memory = *memory;
    b->bytes = req.size;
    count_memory(static_cast<std::int64_t>(req.size));
    vkBindBufferMemory(ctx_->device, b->buffer, b->memory, 0);
    if (host) {
      if (auto r = vkMapMemory(ctx_->device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped); r != VK_SUCCESS)
        return fail(r, call, d.label, "mapping the buffer");
    }
    const bool host_access = d.mapped_at_creation || (d.usage & (buffer_usage::MAP_READ | buffer_usage::MAP_WRITE));
    if (host_access && !host)
      return std::unexpected(make_error(ErrorFilter::Internal, call, d.label, "no host-visible memory for a mapped buffer"));
    if (host_access) {
      if (zero) std::memset(b->mapped, 0, d.size);
    } else {
      std::lock_guard lock(ctx_->queue_mutex);
      unzeroed_.push_back(b);
    }
    return b;
  }

  Made<TextureBase> backend_texture(const TextureDescriptor& d) override {
    const char* call = "Device::create_texture";
    const auto format = vk_format(d.format);
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(ctx_->physical, format, &props);
    const auto have = props.optimalTilingFeatures;
    VkFormatFeatureFlags need = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if (d.usage & texture_usage::TEXTURE_BINDING) need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    if (d.usage & texture_usage::STORAGE_BINDING) need |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    if (d.usage & texture_usage::RENDER_ATTACHMENT) need |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    if ((have & need) != need)
      return std::unexpected(make_error(ErrorFilter::Validation, call, d.label,
                                        fmt::format("format {} does not serve the usage {:#x} here", format_name(d.format), d.usage)));
    auto t = std::make_shared<VkTextureImpl>(self(), d, ctx_);
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    std::vector<VkFormat> view_formats{format};
    for (auto f : d.view_formats)
      if (vk_format(f) != format) view_formats.push_back(vk_format(f));
    VkImageFormatListCreateInfo list{};
    list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    if (view_formats.size() > 1) {
      info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
      list.viewFormatCount = static_cast<std::uint32_t>(view_formats.size());
      list.pViewFormats = view_formats.data();
      info.pNext = &list;
    }
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {d.width, d.height, 1};
    info.mipLevels = d.mip_level_count;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (d.usage & texture_usage::TEXTURE_BINDING) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.usage & texture_usage::STORAGE_BINDING) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (d.usage & texture_usage::RENDER_ATTACHMENT) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (auto r = vkCreateImage(ctx_->device, &info, nullptr, &t->image); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the image");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(ctx_->device, t->image, &req);
    bool host = false, oom = false;
    auto memory = allocate(*ctx_, req, host, oom);
    if (!memory)
      return std::unexpected(make_error(oom ? ErrorFilter::OutOfMemory : ErrorFilter::Internal, call, d.label, memory.error()));
    t->memory = *memory;
    t->bytes = req.size;
    count_memory(static_cast<std::int64_t>(req.size));
    vkBindImageMemory(ctx_->device, t->image, t->memory, 0);
    return t;
  }

  Made<TextureViewBase> backend_view(std::shared_ptr<TextureBase> texture, const TextureViewDescriptor& d) override {
    auto& t = vktex(*texture);
    auto v = std::make_shared<VkViewImpl>(ctx_, std::move(texture), d);
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = t.image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = vk_format(*d.format);
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, d.base_mip_level, *d.mip_level_count, 0, 1};
    return created(std::move(v), vkCreateImageView, info, "Texture::create_view", d.label, "creating the view");
  }

  Made<SamplerBase> backend_sampler(const SamplerDescriptor& d) override {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vk_address(d.address_mode_u);
    info.addressModeV = vk_address(d.address_mode_v);
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.minLod = d.lod_min_clamp;
    info.maxLod = d.lod_max_clamp;
    return created(std::make_shared<VkSamplerImpl>(ctx_, d), vkCreateSampler, info, "Device::create_sampler", d.label,
                   "creating the sampler");
  }

  Made<QuerySetBase> backend_query_set(const QuerySetDescriptor& d) override {
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = d.count;
    auto q = created(std::make_shared<VkQuerySetImpl>(ctx_, d), vkCreateQueryPool, info, "Device::create_query_set",
                     d.label, "creating the query pool");
    if (q) vkResetQueryPool(ctx_->device, (*q)->handle, 0, d.count);
    return q;
  }

  static VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
    switch (e.type) {
      case BindingType::UniformBuffer:
        return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      case BindingType::StorageBuffer:
      case BindingType::ReadOnlyStorageBuffer:
        return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      case BindingType::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      case BindingType::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }

  Made<BindGroupLayoutBase> backend_bind_group_layout(const BindGroupLayoutDescriptor& d) override {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : d.entries)
      bindings.push_back({e.binding, descriptor_type(e), 1, vk_stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    return created(std::make_shared<VkBindGroupLayoutImpl>(ctx_, d), vkCreateDescriptorSetLayout, info,
                   "Device::create_bind_group_layout", d.label, "creating the layout");
  }

  Made<BindGroupBase> backend_bind_group(const BindGroupDescriptor& d) override {
    const char* call = "Device::create_bind_group";
    auto g = std::make_shared<VkBindGroupImpl>(ctx_, d);
    auto& layout = static_cast<VkBindGroupLayoutImpl&>(*d.layout);
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& e : layout.descriptor.entries) sizes.push_back({descriptor_type(e), 1});
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPoolSize dummy{VK_DESCRIPTOR_TYPE_SAMPLER, 1};
    if (sizes.empty()) {
      pool.poolSizeCount = 1;
      pool.pPoolSizes = &dummy;
    }
    if (auto r = vkCreateDescriptorPool(ctx_->device, &pool, nullptr, &g->handle); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the descriptor pool");
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = g->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout.handle;
    if (auto r = vkAllocateDescriptorSets(ctx_->device, &alloc, &g->set); r != VK_SUCCESS)
      return fail(r, call, d.label, "allocating the descriptor set");
    std::deque<VkDescriptorBufferInfo> buffers;
    std::deque<VkDescriptorImageInfo> images;
    std::vector<VkWriteDescriptorSet> writes;
    for (const auto& e : d.entries) {
      const auto* le = layout.entry(e.binding);
      VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      w.dstSet = g->set;
      w.dstBinding = e.binding;
      w.descriptorCount = 1;
      w.descriptorType = descriptor_type(*le);
      if (e.buffer) {
        buffers.push_back({static_cast<VkBufferImpl&>(*e.buffer).buffer, e.offset, e.size});
        w.pBufferInfo = &buffers.back();
      } else if (e.texture_view) {
        images.push_back({VK_NULL_HANDLE, static_cast<VkViewImpl&>(*e.texture_view).handle, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        w.pImageInfo = &images.back();
      } else if (e.sampler) {
        images.push_back({static_cast<VkSamplerImpl&>(*e.sampler).handle, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        w.pImageInfo = &images.back();
      }
      writes.push_back(w);
    }
    vkUpdateDescriptorSets(ctx_->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return g;
  }

  Made<PipelineLayoutBase> backend_pipeline_layout(const PipelineLayoutDescriptor& d) override {
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& g : d.bind_group_layouts) sets.push_back(static_cast<VkBindGroupLayoutImpl&>(*g).handle);
    VkPushConstantRange range{IMMEDIATE_STAGES, 0, d.immediate_size};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    info.pushConstantRangeCount = d.immediate_size ? 1 : 0;
    info.pPushConstantRanges = &range;
    return created(std::make_shared<VkPipelineLayoutImpl>(ctx_, d), vkCreatePipelineLayout, info,
                   "Device::create_pipeline_layout", d.label, "creating the layout");
  }

  Made<ShaderModuleBase> backend_shader_module(const ShaderModuleDescriptor& d) override {
    auto m = std::make_shared<VkShaderModuleImpl>(d, ctx_);
    for (const auto& u : m->descriptor.units) {
      VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
      info.codeSize = u.words.size() * 4;
      info.pCode = u.words.data();
      VkShaderModule module;
      if (auto r = vkCreateShaderModule(ctx_->device, &info, nullptr, &module); r != VK_SUCCESS)
        return fail(r, "Device::create_shader_module", d.label, "creating the module");
      m->modules.push_back(module);
    }
    return m;
  }

  Made<RenderPipelineBase> backend_render_pipeline(const RenderPipelineDescriptor& d) override {
    auto p = std::make_shared<VkRenderPipelineImpl>(ctx_, d);
    auto& vs = static_cast<VkShaderModuleImpl&>(*d.vertex.module);
    const auto* vunit = vs.unit(ShaderStage::Vertex, d.vertex.entry_point);
    Specialization vspec, fspec;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    VkPipelineShaderStageCreateInfo stage{};
    stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    stage.module = vs.module_for(vunit);
    stage.pName = vunit->entry.c_str();
    stage.pSpecializationInfo = vspec.make(*vunit, d.vertex.constants);
    stages.push_back(stage);
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> formats;
    if (d.fragment) {
      auto& fs = static_cast<VkShaderModuleImpl&>(*d.fragment->module);
      const auto* funit = fs.unit(ShaderStage::Fragment, d.fragment->entry_point);
      stage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
      stage.module = fs.module_for(funit);
      stage.pName = funit->entry.c_str();
      stage.pSpecializationInfo = fspec.make(*funit, d.fragment->constants);
      stages.push_back(stage);
      for (const auto& t : d.fragment->targets) {
        VkPipelineColorBlendAttachmentState b{};
        b.colorWriteMask = t.write_mask;
        if (t.blend) {
          b.blendEnable = VK_TRUE;
          b.srcColorBlendFactor = vk_blend(t.blend->color.src_factor);
          b.dstColorBlendFactor = vk_blend(t.blend->color.dst_factor);
          b.colorBlendOp = vk_blend_op(t.blend->color.operation);
          b.srcAlphaBlendFactor = vk_blend(t.blend->alpha.src_factor);
          b.dstAlphaBlendFactor = vk_blend(t.blend->alpha.dst_factor);
          b.alphaBlendOp = vk_blend_op(t.blend->alpha.operation);
        }
        blends.push_back(b);
        formats.push_back(vk_format(t.format));
      }
    }
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (std::uint32_t i = 0; i < d.vertex.buffers.size(); ++i) {
      const auto& b = d.vertex.buffers[i];
      bindings.push_back({i, static_cast<std::uint32_t>(b.array_stride),
                          b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
      for (const auto& a : b.attributes)
        attributes.push_back({a.shader_location, i, vk_vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertex{};
    vertex.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertex.pVertexBindingDescriptions = bindings.data();
    vertex.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    switch (d.primitive.topology) {
      case PrimitiveTopology::PointList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
      case PrimitiveTopology::LineList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
      case PrimitiveTopology::LineStrip: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
      case PrimitiveTopology::TriangleList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
      case PrimitiveTopology::TriangleStrip: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    }
    assembly.primitiveRestartEnable = d.primitive.strip_index_format ? VK_TRUE : VK_FALSE;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = d.primitive.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                      : d.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                                 : VK_CULL_MODE_BACK_BIT;
    raster.frontFace = d.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blend.pAttachments = blends.data();
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
    rendering.pColorAttachmentFormats = formats.data();
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = vklayout(static_cast<PipelineLayoutBase&>(*d.layout));
    if (auto r = vkCreateGraphicsPipelines(ctx_->device, ctx_->pipeline_cache, 1, &info, nullptr, &p->handle); r != VK_SUCCESS)
      return fail(r, "Device::create_render_pipeline", d.label, "the driver refused the pipeline");
    // The driver keeps what it needs of the code: a module made for this pipeline alone goes
    // now (its words twice over, ours and the driver's), not with the pipeline.
    p->descriptor.vertex.module.reset();
    if (p->descriptor.fragment) p->descriptor.fragment->module.reset();
    return p;
  }

  Made<ComputePipelineBase> backend_compute_pipeline(const ComputePipelineDescriptor& d) override {
    auto p = std::make_shared<VkComputePipelineImpl>(ctx_, d);
    auto& cs = static_cast<VkShaderModuleImpl&>(*d.module);
    const auto* unit = cs.unit(ShaderStage::Compute, d.entry_point);
    Specialization spec;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = cs.module_for(unit);
    info.stage.pName = unit->entry.c_str();
    info.stage.pSpecializationInfo = spec.make(*unit, d.constants);
    info.layout = vklayout(static_cast<PipelineLayoutBase&>(*d.layout));
    if (auto r = vkCreateComputePipelines(ctx_->device, ctx_->pipeline_cache, 1, &info, nullptr, &p->handle); r != VK_SUCCESS)
      return fail(r, "Device::create_compute_pipeline", d.label, "the driver refused the pipeline");
    return p;
  }

  // Records with `record` into a fresh command buffer and submits it as `index`.
  template <class F>
  std::optional<std::string> submit_recorded(SubmissionIndex index, std::vector<std::shared_ptr<void>> keep, F&& record,
                                             std::size_t count = 1) {
    std::lock_guard lock(ctx_->queue_mutex);
    std::vector<VkCommandBuffer> cbs(count);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = ctx_->pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = static_cast<std::uint32_t>(count);
    if (auto r = vkAllocateCommandBuffers(ctx_->device, &alloc, cbs.data()); r != VK_SUCCESS)
      return vk_text(r);
    for (std::size_t i = 0; i < count; ++i) {
      VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      vkBeginCommandBuffer(cbs[i], &begin);
      if (i == 0) {
        // Buffers made since the last submission: nothing can have used them before this one.
        for (const auto& weak : unzeroed_)
          if (auto b = weak.lock()) {
            vkCmdFillBuffer(cbs[i], b->buffer, 0, VK_WHOLE_SIZE, 0);
            keep.push_back(std::move(b));
          }
        unzeroed_.clear();
      }
      Recorder rec{cbs[i]};
      rec.barrier();
      record(rec, i);
      rec.host_barrier();
      vkEndCommandBuffer(cbs[i]);
    }
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence;
    vkCreateFence(ctx_->device, &fence_info, nullptr, &fence);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = static_cast<std::uint32_t>(count);
    submit.pCommandBuffers = cbs.data();
    const auto r = vkQueueSubmit(ctx_->queue, 1, &submit, fence);
    in_flight_.push_back(Submission{index, fence, std::move(cbs), std::move(keep)});
    if (r != VK_SUCCESS) return vk_text(r);
    return std::nullopt;
  }

  std::optional<std::string> backend_submit(std::span<const std::shared_ptr<CommandBufferImpl>> buffers,
                                            SubmissionIndex index) override {
    std::vector<std::shared_ptr<void>> keep(buffers.begin(), buffers.end());
    return submit_recorded(index, std::move(keep), [&](Recorder& rec, std::size_t i) {
      for (const auto& c : buffers[i]->commands) rec.run(c);
    }, buffers.size());
  }

  // A host-visible staging buffer holding `data`.
  std::shared_ptr<BufferBase> staging(std::span<const std::byte> data) {
    const std::uint64_t size = (data.size() + 3) / 4 * 4;
    BufferDescriptor d{.label = "staging", .size = size, .usage = buffer_usage::MAP_WRITE | buffer_usage::COPY_SRC};
    auto made = make_buffer(d, false);
    if (!made) return nullptr;
    auto* bytes = static_cast<std::byte*>(static_cast<VkBufferImpl&>(**made).mapped);
    std::memcpy(bytes, data.data(), data.size());
    std::memset(bytes + data.size(), 0, size - data.size());
    return *made;
  }

  std::optional<std::string> backend_write_buffer(BufferBase& buffer, std::uint64_t offset, std::span<const std::byte> data,
                                                  SubmissionIndex index) override {
    auto source = staging(data);
    if (!source) {
      report(ErrorFilter::OutOfMemory, "Queue::write_buffer", buffer.label(), "no staging memory");
      return submit_recorded(index, {}, [](Recorder&, std::size_t) {});
    }
    auto target = std::static_pointer_cast<BufferBase>(buffer.shared_from_this());
    return submit_recorded(index, {source, target}, [&](Recorder& rec, std::size_t) {
      rec.run(CopyBufferToBufferCmd{source, 0, target, offset, data.size()});
    });
  }

  std::optional<std::string> backend_write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                                                   const TextureDataLayout& layout, const Extent3d& size,
                                                   SubmissionIndex index) override {
    // Rows are repacked at the 256-byte pitch a buffer-to-image copy takes.
    const auto format = dst.texture->format();
    const auto block = block_dimension(format);
    const auto texel = block_copy_size(format).value_or(4);
    const std::uint32_t row = (size.width + block - 1) / block * texel;
    const std::uint32_t rows = (size.height + block - 1) / block;
    const std::uint32_t pitch = (row + 255) / 256 * 256;
    std::vector<std::byte> packed(std::size_t(pitch) * rows);
    for (std::uint32_t r = 0; r < rows; ++r)
      std::memcpy(packed.data() + std::size_t(r) * pitch, data.data() + layout.offset + std::size_t(r) * *layout.bytes_per_row, row);
    auto source = staging(packed);
    if (!source) {
      report(ErrorFilter::OutOfMemory, "Queue::write_texture", dst.texture->label(), "no staging memory");
      return submit_recorded(index, {}, [](Recorder&, std::size_t) {});
    }
    auto texture = std::static_pointer_cast<TextureBase>(dst.texture);
    return submit_recorded(index, {source, texture}, [&](Recorder& rec, std::size_t) {
      rec.run(CopyBufferToTextureCmd{BufferSide{source, 0, pitch, rows}, TextureSide{texture, dst.mip_level, dst.origin}, size});
    });
  }

  std::expected<SubmissionIndex, PollError> backend_wait(SubmissionIndex target, bool wait,
                                                         std::optional<std::uint64_t> timeout_ns) override {
    std::vector<VkFence> fences;
    {
      std::lock_guard lock(ctx_->queue_mutex);
      for (const auto& s : in_flight_)
        if (s.index <= target) fences.push_back(s.fence);
    }
    if (wait && !fences.empty()) {
      const auto r = vkWaitForFences(ctx_->device, static_cast<std::uint32_t>(fences.size()), fences.data(), VK_TRUE,
                                     timeout_ns.value_or(UINT64_MAX));
      if (r == VK_TIMEOUT) return std::unexpected(PollError::Timeout);
      if (r == VK_ERROR_DEVICE_LOST) return std::unexpected(PollError::Lost);
    }
    std::lock_guard lock(ctx_->queue_mutex);
    for (const auto& s : in_flight_) {
      const auto r = vkGetFenceStatus(ctx_->device, s.fence);
      if (r == VK_ERROR_DEVICE_LOST) return std::unexpected(PollError::Lost);
      if (r != VK_SUCCESS) break;
      completed_ = std::max(completed_, s.index);
    }
    return completed_;
  }

  void backend_release(SubmissionIndex finished) override {
    std::vector<std::vector<std::shared_ptr<void>>> dropped;
    {
      std::lock_guard lock(ctx_->queue_mutex);
      while (!in_flight_.empty() && in_flight_.front().index <= finished) {
        auto& s = in_flight_.front();
        vkDestroyFence(ctx_->device, s.fence, nullptr);
        vkFreeCommandBuffers(ctx_->device, ctx_->pool, static_cast<std::uint32_t>(s.buffers.size()), s.buffers.data());
        dropped.push_back(std::move(s.keep));
        in_flight_.pop_front();
      }
    }
  }

  void backend_lost() override {
    // What was submitted still runs; the device object itself stays until its last user.
    vkDeviceWaitIdle(ctx_->device);
  }

  float backend_timestamp_period() const override { return period_; }

  std::shared_ptr<DeviceCtx> ctx() const { return ctx_; }

 private:
  struct Submission {
    SubmissionIndex index;
    VkFence fence;
    std::vector<VkCommandBuffer> buffers;
    std::vector<std::shared_ptr<void>> keep;
  };

  std::unexpected<Error> fail(VkResult r, std::string_view call, const std::string& label, std::string_view what) {
    if (r == VK_ERROR_DEVICE_LOST) lose(DeviceLostReason::Unknown, fmt::format("{}: {}", what, vk_text(r)));
    const auto kind = out_of_memory(r) ? ErrorFilter::OutOfMemory : ErrorFilter::Internal;
    return std::unexpected(make_error(kind, call, label, fmt::format("{}: {}", what, vk_text(r))));
  }

  // `object` with the handle `create` (one of the driver's vkCreate* calls) makes from `info`;
  // a refusal is the call's error, `what` naming what was being made.
  template <class Object, class Create, class Info>
  std::expected<std::shared_ptr<Object>, Error> created(std::shared_ptr<Object> object, Create& create, const Info& info,
                                                        std::string_view call, const std::string& label,
                                                        std::string_view what) {
    if (auto r = create(ctx_->device, &info, nullptr, &object->handle); r != VK_SUCCESS) return fail(r, call, label, what);
    return object;
  }

  void release_all() {
    std::lock_guard lock(ctx_->queue_mutex);
    for (auto& s : in_flight_) {
      vkDestroyFence(ctx_->device, s.fence, nullptr);
      vkFreeCommandBuffers(ctx_->device, ctx_->pool, static_cast<std::uint32_t>(s.buffers.size()), s.buffers.data());
    }
    in_flight_.clear();
  }

  std::shared_ptr<DeviceCtx> ctx_;
  float period_;
  std::deque<Submission> in_flight_;
  std::vector<std::weak_ptr<VkBufferImpl>> unzeroed_;  // under the queue mutex
  SubmissionIndex completed_ = 0;
};

}  // namespace

std::shared_ptr<Device> make_device(DeviceDescriptor d, AdapterInfo info, std::shared_ptr<DeviceCtx> ctx, float period) {
  return std::make_shared<VkDeviceImpl>(std::move(d), std::move(info), std::move(ctx), period);
}

std::shared_ptr<DeviceCtx> device_ctx(Device& device) {
  auto* impl = dynamic_cast<VkDeviceImpl*>(&device);
  return impl ? impl->ctx() : nullptr;
}

}  // namespace gpu::vulkan
