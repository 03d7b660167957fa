#include <veda/render/fill.hpp>
#include <veda/render/kept.hpp>

#include <gpu/device.hpp>
#include <rivi_rodu/atlas/fill.hpp>

#include <bit>
#include <cstring>

namespace veda::render::fill {

FillRecord record_of(const rivi_rodu::atlas::fill::QueuedFill& q) {
  const auto& s = q.source;
  FillRecord r;
  r.x = q.x, r.y = q.y, r.width = q.w, r.height = q.h;
  r.origin_x = s.x;
  r.origin_y = s.y;
  r.first = s.record;
  r.second = s.hint;
  r.words = {std::bit_cast<std::uint32_t>(s.scale), std::bit_cast<std::uint32_t>(s.dilation), s.coverage};
  return r;
}

instance::Instance fill_instance(const FillRecord& r) {
  const auto bits = [](std::uint32_t word) { return std::bit_cast<float>(word); };
  instance::Instance inst;
  // One texel of margin on every side, so coverage at the slot's edges is filled too.
  inst.rect = {float(r.x) - 1.0f, float(r.y) - 1.0f, float(r.width) + 2.0f, float(r.height) + 2.0f};
  inst.radii = {r.origin_x + float(r.x), r.origin_y + float(r.y), bits(r.words[0]), 1.0f};
  inst.fill = {1.0f, 1.0f, 1.0f, 1.0f};
  inst.border = {float(r.first), float(r.second), bits(r.words[1]), float(r.words[2])};
  // Kind 2, and a negative last lane: the shader rounds coverage to the R8 target's levels.
  inst.params = {0.0f, 2.0f, 0.0f, -1.0f};
  inst.uv = {};
  inst.clip = instance::UNBOUNDED;
  inst.fade = {};
  return inst;
}

std::uint64_t projection_offset(std::uint32_t page_height) {
  const std::uint32_t steps = std::max<std::uint32_t>(page_height / 256, 1);
  return 16 * std::uint64_t(std::bit_width(steps) - 1);
}

gpu::VertexBufferLayout instance_layout() {
  gpu::VertexBufferLayout layout;
  layout.array_stride = FILL_STRIDE;
  layout.step_mode = gpu::VertexStepMode::Instance;
  for (std::uint32_t i = 0; i < 8; ++i)
    layout.attributes.push_back(
        {i == 7 ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4, 16ull * i, i});
  return layout;
}

FillPass FillPass::make(
    gpu::Device& device, const std::shared_ptr<gpu::ShaderModule>& module,
    const std::shared_ptr<gpu::PipelineLayout>& layout,
    const std::function<std::shared_ptr<gpu::BindGroup>(const std::shared_ptr<gpu::Buffer>&)>&
        group) {
  gpu::RenderPipelineDescriptor d;
  d.label = "atlas fill";
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  d.vertex.buffers = {instance_layout()};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  gpu::FragmentState fragment;
  fragment.module = module;
  fragment.entry_point = "fs";
  fragment.targets = {{gpu::TextureFormat::R8Unorm, std::nullopt, gpu::color_write::ALL}};
  d.fragment = std::move(fragment);

  auto projection = device.create_buffer(
      {"atlas fill projection", 16, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST,
       false});
  auto projections =
      device.create_buffer({"atlas fill projections", 64, gpu::buffer_usage::COPY_SRC, true});
  if (auto mapped = projections->get_mapped_range(0, 64); !mapped.empty()) {
    for (int k = 0; k < 4; ++k) {
      const float entry[4] = {0.0f, 0.0f, 2048.0f, float(256 << k)};
      std::memcpy(mapped.data() + 16 * k, entry, 16);
    }
  }
  projections->unmap();
  // One per device: every renderer's fill pass draws with the same module and layout.
  auto pipeline = kept::get<gpu::RenderPipeline>(device, "atlas fill", [&] { return device.create_render_pipeline(d); });
  return FillPass{std::move(pipeline), projection, projections, group(projection),
                  veda_staging::buffer::GrowBuffer(
                      device, "instances", gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST,
                      FILL_STRIDE, FILL_START_RECORDS, 0)};
}

}  // namespace veda::render::fill
