#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/pipeline.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace veda_gpu::metal {

namespace {

std::uint32_t blend_factor(gpu::BlendFactor f) {
  using F = gpu::BlendFactor;
  switch (f) {
    case F::Zero: return 0;
    case F::One: return 1;
    case F::Src: return 2;
    case F::OneMinusSrc: return 3;
    case F::SrcAlpha: return 4;
    case F::OneMinusSrcAlpha: return 5;
    case F::Dst: return 6;
    case F::OneMinusDst: return 7;
    case F::DstAlpha: return 8;
    case F::OneMinusDstAlpha: return 9;
    case F::SrcAlphaSaturated: return 10;
    case F::Constant: return 11;
    case F::OneMinusConstant: return 12;
    case F::Src1: return 15;
    case F::OneMinusSrc1: return 16;
    case F::Src1Alpha: return 17;
    case F::OneMinusSrc1Alpha: return 18;
  }
  return 0;
}

std::uint32_t blend_operation(gpu::BlendOperation o) { return static_cast<std::uint32_t>(o); }

// The GPU interface's channel bits run red to alpha upwards, Metal's downwards.
std::uint32_t write_mask(std::uint32_t mask) {
  return (mask & 1 ? 8u : 0u) | (mask & 2 ? 4u : 0u) | (mask & 4 ? 2u : 0u) | (mask & 8 ? 1u : 0u);
}

std::string label_or(const std::string& label, std::string_view fallback) {
  return label.empty() ? std::string(fallback) : label;
}

std::optional<std::string> entry_of(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return name;
}

std::shared_ptr<const LayoutRaw> native_layout(const std::shared_ptr<gpu::PipelineLayout>& layout) {
  auto* native = dynamic_cast<const PipelineLayout*>(layout.get());
  if (!native) expected_object("a Metal pipeline layout");
  return native->raw();
}

CompiledStage compile_or_stop(Shared& shared, const std::string& label, const StageRequest& request,
                              const StageMap& map, bool point_size) {
  auto stage = shader::compile(shared, request, map, point_size);
  if (!stage) base::panic(fmt::format("{}: {}", label, stage.error()));
  return std::move(*stage);
}

}  // namespace

namespace pipeline {

std::pair<std::uint32_t, std::uint32_t> vertex_format(gpu::VertexFormat format) {
  using V = gpu::VertexFormat;
  switch (format) {
    case V::Float32: return {28, 4};
    case V::Float32x2: return {29, 8};
    case V::Float32x3: return {30, 12};
    case V::Float32x4: return {31, 16};
    case V::Uint32: return {36, 4};
    case V::Uint32x2: return {37, 8};
    case V::Uint32x4: return {39, 16};
    case V::Sint32: return {32, 4};
    case V::Unorm8x4: return {9, 4};
    case V::Uint8x4: return {3, 4};
    case V::Float16x2: return {25, 4};
    case V::Float16x4: return {27, 8};
  }
  return {0, 0};
}

std::optional<mtl::VertexDescriptor> vertex_descriptor(const std::vector<gpu::VertexBufferLayout>& buffers) {
  if (buffers.empty()) return std::nullopt;
  if (buffers.size() > VERTEX_BUFFER_TOP + 1 - 8)
    base::panic(fmt::format("{} vertex buffers; Metal's tables have room for 8", buffers.size()));
  mtl::VertexDescriptor d;
  for (std::size_t s = 0; s < buffers.size(); ++s) {
    const auto& b = buffers[s];
    const std::uint64_t index = VERTEX_BUFFER_TOP - s;
    mtl::VertexBufferLayout layout;
    if (b.array_stride != 0) {
      layout.stride = b.array_stride;
      layout.step_function = b.step_mode == gpu::VertexStepMode::Instance ? mtl::VertexStepFunction::PerInstance
                                                                          : mtl::VertexStepFunction::PerVertex;
    } else {
      std::uint64_t end = 0;
      for (const auto& a : b.attributes) end = std::max(end, a.offset + vertex_format(a.format).second);
      layout.stride = (end + 3) / 4 * 4;
      layout.step_function = mtl::VertexStepFunction::Constant;
      layout.step_rate = 0;
    }
    d.layouts.emplace_back(index, layout);
    for (const auto& a : b.attributes)
      d.attributes.emplace_back(a.shader_location, mtl::VertexAttribute{vertex_format(a.format).first, a.offset, index});
  }
  return d;
}

std::shared_ptr<const PipelineRaw> create(Shared& shared, const gpu::RenderPipelineDescriptor& d) {
  const auto label = label_or(d.label, "pipeline");
  std::shared_ptr<const LayoutRaw> layout;
  if (d.layout) {
    layout = native_layout(d.layout);
  } else {
    std::vector<derive::Use> uses{{d.vertex.module, entry_of(d.vertex.entry_point), gpu::ShaderStage::Vertex}};
    if (d.fragment) uses.push_back({d.fragment->module, entry_of(d.fragment->entry_point), gpu::ShaderStage::Fragment});
    layout = derive::layout(label, uses);
  }
  auto raw = std::make_shared<PipelineRaw>();
  const auto topology = d.primitive.topology;
  using T = gpu::PrimitiveTopology;
  raw->primitive = static_cast<std::uint32_t>(topology);  // point 0, line 1, strip 2, triangle 3, strip 4
  const std::uint32_t topology_class = topology == T::PointList ? 1 : topology == T::TriangleList || topology == T::TriangleStrip ? 3 : 2;
  const bool point_size = topology == T::PointList;

  mtl::RenderPipelineDescriptor md;
  auto vertex = compile_or_stop(shared, label,
                                {d.vertex.module, d.vertex.constants, entry_of(d.vertex.entry_point), gpu::ShaderStage::Vertex},
                                layout->stage(gpu::ShaderStage::Vertex), point_size);
  md.vertex_function = vertex.function;
  raw->sized[0] = std::move(vertex.sized);
  if (d.fragment) {
    const auto& f = *d.fragment;
    auto fragment = compile_or_stop(shared, label, {f.module, f.constants, entry_of(f.entry_point), gpu::ShaderStage::Fragment},
                                    layout->stage(gpu::ShaderStage::Fragment), point_size);
    md.fragment_function = fragment.function;
    raw->sized[1] = std::move(fragment.sized);
    if (f.targets.size() > 4) refuse("more than four color targets");
    for (std::size_t i = 0; i < f.targets.size(); ++i) {
      const auto& t = f.targets[i];
      auto& c = md.color_attachments[i];
      c.pixel_format = pixel_format(t.format);
      c.write_mask = write_mask(t.write_mask);
      if (t.blend) {
        c.blending = true;
        c.rgb_operation = blend_operation(t.blend->color.operation);
        c.source_rgb = blend_factor(t.blend->color.src_factor);
        c.destination_rgb = blend_factor(t.blend->color.dst_factor);
        c.alpha_operation = blend_operation(t.blend->alpha.operation);
        c.source_alpha = blend_factor(t.blend->alpha.src_factor);
        c.destination_alpha = blend_factor(t.blend->alpha.dst_factor);
      }
    }
  }
  md.vertex_descriptor = vertex_descriptor(d.vertex.buffers);
  md.input_primitive_topology = topology_class;
  md.raster_sample_count = 1;
  std::string error;
  raw->state = shared.device->new_render_pipeline_state(md, &error);
  if (!raw->state) base::panic(fmt::format("{}: {}", label, error));
  raw->layout = std::move(layout);
  raw->cull = static_cast<std::uint32_t>(d.primitive.cull_mode);  // none 0, front 1, back 2
  raw->winding = d.primitive.front_face == gpu::FrontFace::Ccw ? 1 : 0;
  raw->fill = 0;
  return raw;
}

}  // namespace pipeline

namespace compute {

std::shared_ptr<const ComputeRaw> create(Shared& shared, const gpu::ComputePipelineDescriptor& d) {
  const auto label = label_or(d.label, "compute pipeline");
  auto layout = d.layout ? native_layout(d.layout)
                         : derive::layout(label, {{d.module, entry_of(d.entry_point), gpu::ShaderStage::Compute}});
  auto stage = compile_or_stop(shared, label, {d.module, d.constants, entry_of(d.entry_point), gpu::ShaderStage::Compute},
                               layout->stage(gpu::ShaderStage::Compute), false);
  mtl::ComputePipelineDescriptor md;
  md.compute_function = stage.function;
  std::string error;
  auto raw = std::make_shared<ComputeRaw>();
  raw->state = shared.device->new_compute_pipeline_state(md, &error);
  if (!raw->state) base::panic(fmt::format("{}: {}", label, error));
  raw->layout = std::move(layout);
  raw->workgroup = {stage.workgroup[0], stage.workgroup[1], stage.workgroup[2]};
  for (auto bytes : stage.workgroup_memory) raw->workgroup_memory.push_back((bytes + 15) / 16 * 16);
  raw->sized = std::move(stage.sized);
  return raw;
}

}  // namespace compute

}  // namespace veda_gpu::metal
