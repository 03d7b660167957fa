// Creation calls: the checks of WebGPU's rules, then the backend.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "commands.hpp"
#include "core.hpp"
#include "encoder_impl.hpp"
#include "spirv.hpp"

namespace gpu::detail {

namespace {

// Reports the failure (unless the device is lost) and gives an invalid object.
template <class Base, class Descriptor, class... Extra>
std::shared_ptr<Base> refuse(DeviceBase& device, const char* call, const Descriptor& d,
                             const std::string& reason, Extra&&... extra) {
  if (!device.is_lost() && !reason.empty())
    device.report(ErrorFilter::Validation, call, d.label, reason);
  return std::make_shared<Base>(std::forward<Extra>(extra)..., d, false);
}

template <class Base, class... Extra>
std::shared_ptr<Base> take(DeviceBase& device, Made<Base> made, std::shared_ptr<Base> invalid) {
  if (made) return *made;
  device.report(made.error());
  return invalid;
}

bool uses_src1(const BlendComponent& c) {
  auto is1 = [](BlendFactor f) {
    return f == BlendFactor::Src1 || f == BlendFactor::OneMinusSrc1 || f == BlendFactor::Src1Alpha ||
           f == BlendFactor::OneMinusSrc1Alpha;
  };
  return is1(c.src_factor) || is1(c.dst_factor);
}

std::optional<std::string> check_constants(const std::vector<ConstantEntry>& constants,
                                           const ShaderUnit* unit) {
  std::set<std::string> seen;
  for (const auto& c : constants)
    if (!seen.insert(c.name).second) return fmt::format("constant '{}' is given twice", c.name);
  if (!unit) {
    for (const auto& c : constants)
      if (!std::isfinite(c.value)) return fmt::format("constant '{}' is {}, not a finite number", c.name, c.value);
    return std::nullopt;
  }
  const auto known = spec_constants(unit->words);
  for (const auto& c : constants) {
    const auto k = std::ranges::find_if(known, [&](const SpecConstant& k) { return k.name == c.name; });
    if (k == known.end()) return fmt::format("the shader has no overridable constant '{}'", c.name);
    if (auto value = spec_value(k->type, c.value); !value)
      return fmt::format("constant '{}': {}", c.name, value.error());
  }
  return std::nullopt;
}

std::optional<std::string> check_layout(const std::shared_ptr<PipelineLayout>& layout) {
  if (!layout) return std::string("a pipeline needs a layout");
  return invalid_use(layout.get(), "pipeline layout");
}

bool renderable(TextureFormat f) {
  return block_dimension(f) == 1 && f != TextureFormat::Rgb9e5Ufloat && f != TextureFormat::R8Snorm &&
         f != TextureFormat::Rg8Snorm && f != TextureFormat::Rgba8Snorm;
}

}  // namespace

std::shared_ptr<Buffer> DeviceBase::create_buffer(const BufferDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<BufferBase>(*this, "Device::create_buffer", d, reason, self());
  };
  if (is_lost()) return invalid("");
  if (d.usage == 0) return invalid("a buffer needs a usage");
  if ((d.usage & buffer_usage::MAP_READ) && (d.usage & ~(buffer_usage::MAP_READ | buffer_usage::COPY_DST)))
    return invalid("MAP_READ combines only with COPY_DST");
  if ((d.usage & buffer_usage::MAP_WRITE) && (d.usage & ~(buffer_usage::MAP_WRITE | buffer_usage::COPY_SRC)))
    return invalid("MAP_WRITE combines only with COPY_SRC");
  if (d.size > limits().max_buffer_size)
    return invalid(fmt::format("size {} is beyond the limit max_buffer_size {}", d.size,
                               limits().max_buffer_size));
  if (d.mapped_at_creation && d.size % 4)
    return invalid(fmt::format("a buffer mapped at creation needs a size that is a multiple of 4, not {}", d.size));
  return take(*this, backend_buffer(d), std::make_shared<BufferBase>(self(), d, false));
}

std::shared_ptr<Texture> DeviceBase::create_texture(const TextureDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<TextureBase>(*this, "Device::create_texture", d, reason, self());
  };
  if (is_lost()) return invalid("");
  const auto max = limits().max_texture_dimension_2d;
  if (d.width == 0 || d.height == 0 || d.width > max || d.height > max)
    return invalid(fmt::format("size {}x{} is outside 1..{}", d.width, d.height, max));
  if (d.dimension != TextureDimension::D2 || d.depth_or_array_layers != 1)
    return invalid(fmt::format("only 2D textures of one layer are made here, not {} layers of dimension {}",
                               d.depth_or_array_layers, static_cast<int>(d.dimension) + 1));
  std::uint32_t mips = 1;
  while ((std::max(d.width, d.height) >> mips) > 0) ++mips;
  if (d.mip_level_count == 0 || d.mip_level_count > mips)
    return invalid(fmt::format("{} mip levels asked; a {}x{} texture has at most {}",
                               d.mip_level_count, d.width, d.height, mips));
  if (d.usage == 0) return invalid("a texture needs a usage");
  if ((d.usage & texture_usage::RENDER_ATTACHMENT) && !renderable(d.format))
    return invalid(fmt::format("format {} cannot be rendered to", format_name(d.format)));
  const auto block = block_dimension(d.format);
  if (block > 1 && (d.width % block || d.height % block))
    return invalid("a compressed texture's size is a whole number of blocks");
  for (auto f : d.view_formats)
    if (remove_srgb_suffix(f) != remove_srgb_suffix(d.format))
      return invalid(fmt::format("view format {} differs from {} by more than its sRGB encoding",
                                 format_name(f), format_name(d.format)));
  return take(*this, backend_texture(d), std::make_shared<TextureBase>(self(), d, false));
}

std::shared_ptr<Sampler> DeviceBase::create_sampler(const SamplerDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<SamplerBase>(*this, "Device::create_sampler", d, reason);
  };
  if (is_lost()) return invalid("");
  if (!(d.lod_min_clamp >= 0) || !(d.lod_max_clamp >= d.lod_min_clamp))
    return invalid(fmt::format("level-of-detail clamps {}..{} are not an ordered range from 0",
                               d.lod_min_clamp, d.lod_max_clamp));
  if (d.compare) return invalid("comparison samplers are not made here");
  return take(*this, backend_sampler(d), std::make_shared<SamplerBase>(d, false));
}

std::shared_ptr<QuerySet> DeviceBase::create_query_set(const QuerySetDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<QuerySetBase>(*this, "Device::create_query_set", d, reason);
  };
  if (is_lost()) return invalid("");
  if (!features().contains(Feature::TimestampQuery))
    return invalid("timestamp queries need the feature TIMESTAMP_QUERY");
  if (d.count == 0 || d.count > 4096)
    return invalid(fmt::format("{} queries asked; a set holds 1..4096", d.count));
  return take(*this, backend_query_set(d), std::make_shared<QuerySetBase>(d, false));
}

std::shared_ptr<BindGroupLayout> DeviceBase::create_bind_group_layout(
    const BindGroupLayoutDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<BindGroupLayoutBase>(*this, "Device::create_bind_group_layout", d, reason);
  };
  if (is_lost()) return invalid("");
  std::set<std::uint32_t> bindings;
  for (const auto& e : d.entries) {
    if (!bindings.insert(e.binding).second)
      return invalid(fmt::format("binding {} is given twice", e.binding));
    if (e.has_dynamic_offset && e.type != BindingType::UniformBuffer &&
        e.type != BindingType::StorageBuffer && e.type != BindingType::ReadOnlyStorageBuffer)
      return invalid(fmt::format("binding {} has a dynamic offset but is not a buffer", e.binding));
    if ((e.type == BindingType::StorageBuffer) && (e.visibility & shader_stage::VERTEX))
      return invalid(fmt::format("binding {}: vertex shaders cannot write storage buffers", e.binding));
  }
  BindGroupLayoutDescriptor sorted = d;
  std::ranges::sort(sorted.entries, {}, &BindGroupLayoutEntry::binding);
  return take(*this, backend_bind_group_layout(sorted), std::make_shared<BindGroupLayoutBase>(sorted, false));
}

std::shared_ptr<BindGroup> DeviceBase::create_bind_group(const BindGroupDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<BindGroupBase>(*this, "Device::create_bind_group", d, reason);
  };
  if (is_lost()) return invalid("");
  if (auto bad = invalid_use(d.layout.get(), "bind group layout")) return invalid(*bad);
  auto& layout = static_cast<BindGroupLayoutBase&>(*d.layout);
  if (d.entries.size() != layout.descriptor.entries.size())
    return invalid(fmt::format("{} entries given; the layout has {}", d.entries.size(),
                               layout.descriptor.entries.size()));
  BindGroupDescriptor sorted = d;
  std::ranges::sort(sorted.entries, {}, &BindGroupEntry::binding);
  for (auto& e : sorted.entries) {
    const auto* le = layout.entry(e.binding);
    if (!le) return invalid(fmt::format("binding {} is not in the layout", e.binding));
    switch (le->type) {
      case BindingType::UniformBuffer:
      case BindingType::StorageBuffer:
      case BindingType::ReadOnlyStorageBuffer: {
        if (auto bad = invalid_use(e.buffer.get(), "buffer")) return invalid(*bad);
        const bool uniform = le->type == BindingType::UniformBuffer;
        if (!(e.buffer->usage() & (uniform ? buffer_usage::UNIFORM : buffer_usage::STORAGE)))
          return invalid(fmt::format("binding {}: the buffer lacks the usage {}", e.binding,
                                     uniform ? "UNIFORM" : "STORAGE"));
        const auto align = uniform ? limits().min_uniform_buffer_offset_alignment
                                   : limits().min_storage_buffer_offset_alignment;
        if (e.offset % align)
          return invalid(fmt::format("binding {}: offset {} is not a multiple of {}", e.binding, e.offset, align));
        if (e.offset > e.buffer->size())
          return invalid(fmt::format("binding {}: offset {} is beyond the buffer", e.binding, e.offset));
        if (e.size == 0) e.size = e.buffer->size() - e.offset;
        if (e.size > e.buffer->size() - e.offset)
          return invalid(fmt::format("binding {}: {} bytes from {} are beyond the buffer's {}",
                                     e.binding, e.size, e.offset, e.buffer->size()));
        if (e.size < le->min_binding_size)
          return invalid(fmt::format("binding {}: {} bytes are less than the layout's minimum {}",
                                     e.binding, e.size, le->min_binding_size));
        const auto max = uniform ? limits().max_uniform_buffer_binding_size
                                 : limits().max_storage_buffer_binding_size;
        if (e.size > max)
          return invalid(fmt::format("binding {}: {} bytes are beyond the limit {}", e.binding, e.size, max));
        break;
      }
      case BindingType::Texture: {
        if (auto bad = invalid_use(e.texture_view.get(), "texture view")) return invalid(*bad);
        if (!(e.texture_view->texture()->descriptor().usage & texture_usage::TEXTURE_BINDING))
          return invalid(fmt::format("binding {}: the texture lacks the usage TEXTURE_BINDING", e.binding));
        break;
      }
      case BindingType::Sampler:
        if (auto bad = invalid_use(e.sampler.get(), "sampler")) return invalid(*bad);
        break;
    }
  }
  return take(*this, backend_bind_group(sorted), std::make_shared<BindGroupBase>(sorted, false));
}

std::shared_ptr<PipelineLayout> DeviceBase::create_pipeline_layout(const PipelineLayoutDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<PipelineLayoutBase>(*this, "Device::create_pipeline_layout", d, reason);
  };
  if (is_lost()) return invalid("");
  if (d.bind_group_layouts.size() > limits().max_bind_groups)
    return invalid(fmt::format("{} bind groups are beyond the limit {}", d.bind_group_layouts.size(),
                               limits().max_bind_groups));
  for (const auto& l : d.bind_group_layouts)
    if (auto bad = invalid_use(l.get(), "bind group layout")) return invalid(*bad);
  if (d.immediate_size) {
    if (!features().contains(Feature::Immediates))
      return invalid("immediate data needs the feature IMMEDIATES");
    if (d.immediate_size % IMMEDIATE_ALIGNMENT || d.immediate_size > limits().max_immediate_size)
      return invalid(fmt::format("immediate size {} is not a multiple of 4 within the limit {}",
                                 d.immediate_size, limits().max_immediate_size));
  }
  return take(*this, backend_pipeline_layout(d), std::make_shared<PipelineLayoutBase>(d, false));
}

std::shared_ptr<ShaderModule> DeviceBase::create_shader_module(const ShaderModuleDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<ShaderModuleBase>(*this, "Device::create_shader_module", d, reason);
  };
  if (is_lost()) return invalid("");
  if (!d.passthrough.empty()) {
    if (!features().contains(Feature::PassthroughShaders))
      return invalid("pass-through shaders need the feature PASSTHROUGH_SHADERS");
  } else if (d.units.empty()) {
    return invalid("a shader module needs at least one unit");
  }
  for (const auto& u : d.units)
    if (u.words.size() < 5 || u.words[0] != 0x07230203u)
      return invalid(fmt::format("unit '{}' is not SPIR-V", u.entry));
  return take(*this, backend_shader_module(d), std::make_shared<ShaderModuleBase>(d, false));
}

std::shared_ptr<RenderPipeline> DeviceBase::create_render_pipeline(const RenderPipelineDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<RenderPipelineBase>(*this, "Device::create_render_pipeline", d, reason);
  };
  if (is_lost()) return invalid("");
  if (auto bad = check_layout(d.layout)) return invalid(*bad);
  if (auto bad = invalid_use(d.vertex.module.get(), "shader module")) return invalid(*bad);
  auto& vs = static_cast<ShaderModuleBase&>(*d.vertex.module);
  if (vs.descriptor.passthrough.empty() && !vs.unit(ShaderStage::Vertex, d.vertex.entry_point))
    return invalid(fmt::format("the vertex entry point '{}' is not in {}", d.vertex.entry_point,
                               object_name("shader module", vs.label())));
  if (d.vertex.buffers.size() > limits().max_vertex_buffers)
    return invalid(fmt::format("{} vertex buffers are beyond the limit {}", d.vertex.buffers.size(),
                               limits().max_vertex_buffers));
  for (const auto& b : d.vertex.buffers) {
    if (b.array_stride > limits().max_vertex_buffer_array_stride || b.array_stride % 4)
      return invalid(fmt::format("array stride {} is not a multiple of 4 within the limit", b.array_stride));
    for (const auto& a : b.attributes)
      if (a.offset % 4 || (b.array_stride && a.offset >= b.array_stride))
        return invalid(fmt::format("attribute {} at offset {} does not fit its stride {}",
                                   a.shader_location, a.offset, b.array_stride));
  }
  if (auto bad = check_constants(d.vertex.constants, vs.unit(ShaderStage::Vertex, d.vertex.entry_point))) return invalid(*bad);
  const bool strip = d.primitive.topology == PrimitiveTopology::LineStrip ||
                     d.primitive.topology == PrimitiveTopology::TriangleStrip;
  if (d.primitive.strip_index_format && !strip)
    return invalid("a strip index format is for strip topologies only");
  if (d.fragment) {
    if (auto bad = invalid_use(d.fragment->module.get(), "shader module")) return invalid(*bad);
    auto& fs = static_cast<ShaderModuleBase&>(*d.fragment->module);
    if (fs.descriptor.passthrough.empty() && !fs.unit(ShaderStage::Fragment, d.fragment->entry_point))
      return invalid(fmt::format("the fragment entry point '{}' is not in {}",
                                 d.fragment->entry_point, object_name("shader module", fs.label())));
    if (auto bad = check_constants(d.fragment->constants, fs.unit(ShaderStage::Fragment, d.fragment->entry_point))) return invalid(*bad);
    if (d.fragment->targets.empty() || d.fragment->targets.size() > limits().max_color_attachments)
      return invalid("a fragment stage needs 1 to max_color_attachments targets");
    for (std::size_t i = 0; i < d.fragment->targets.size(); ++i) {
      const auto& t = d.fragment->targets[i];
      if (!renderable(t.format))
        return invalid(fmt::format("target {}: format {} cannot be rendered to", i, format_name(t.format)));
      if (t.blend && (uses_src1(t.blend->color) || uses_src1(t.blend->alpha))) {
        if (!features().contains(Feature::DualSourceBlending))
          return invalid("blend factors of the second source need the feature DUAL_SOURCE_BLENDING");
        if (d.fragment->targets.size() != 1)
          return invalid("dual-source blending draws into one target");
      }
    }
  }
  return take(*this, backend_render_pipeline(d), std::make_shared<RenderPipelineBase>(d, false));
}

std::shared_ptr<ComputePipeline> DeviceBase::create_compute_pipeline(const ComputePipelineDescriptor& d) {
  auto invalid = [&](const std::string& reason) {
    return refuse<ComputePipelineBase>(*this, "Device::create_compute_pipeline", d, reason);
  };
  if (is_lost()) return invalid("");
  if (auto bad = check_layout(d.layout)) return invalid(*bad);
  if (auto bad = invalid_use(d.module.get(), "shader module")) return invalid(*bad);
  auto& cs = static_cast<ShaderModuleBase&>(*d.module);
  if (cs.descriptor.passthrough.empty() && !cs.unit(ShaderStage::Compute, d.entry_point))
    return invalid(fmt::format("the compute entry point '{}' is not in {}", d.entry_point,
                               object_name("shader module", cs.label())));
  if (auto bad = check_constants(d.constants, cs.unit(ShaderStage::Compute, d.entry_point))) return invalid(*bad);
  return take(*this, backend_compute_pipeline(d), std::make_shared<ComputePipelineBase>(d, false));
}

std::shared_ptr<CommandEncoder> DeviceBase::create_command_encoder(const CommandEncoderDescriptor& d) {
  return std::make_shared<CommandEncoderImpl>(self(), d.label);
}

}  // namespace gpu::detail
