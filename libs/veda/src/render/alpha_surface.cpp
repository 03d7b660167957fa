#include <veda/render/alpha_surface.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda/render/shaders.hpp>

#include <algorithm>

namespace veda::render::alpha_surface {

AlphaSurface::AlphaSurface(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width, std::uint32_t height)
    : format_(format) {
  gpu::BindGroupLayoutDescriptor ld;
  ld.label = "alpha source";
  ld.entries.push_back({.binding = 0,
                        .visibility = gpu::shader_stage::FRAGMENT,
                        .type = gpu::BindingType::Texture,
                        .has_dynamic_offset = false,
                        .min_binding_size = 0,
                        .sample_type = gpu::TextureSampleType::Float,
                        .filtering_sampler = true});
  layout_ = device.create_bind_group_layout(ld);
  auto pipeline_layout = device.create_pipeline_layout({.label = "alpha conversion", .bind_group_layouts = {layout_}});
  auto module = device.create_shader_module(shaders::module(shaders::straight_alpha(), "straight alpha"));
  gpu::RenderPipelineDescriptor d;
  d.label = "straight alpha";
  d.layout = pipeline_layout;
  d.vertex.module = module;
  d.vertex.entry_point = std::string(shaders::VERTEX_ENTRY);
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.fragment = gpu::FragmentState{.module = module,
                                  .entry_point = std::string(shaders::FRAGMENT_ENTRY),
                                  .targets = {{.format = format, .blend = std::nullopt}},
                                  .constants = {}};
  pipeline_ = device.create_render_pipeline(d);
  target_ = target(device, layout_, format, width, height);
}

Target AlphaSurface::target(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                            gpu::TextureFormat format, std::uint32_t width, std::uint32_t height) {
  Target t;
  t.width = std::max(width, 1u);
  t.height = std::max(height, 1u);
  t.texture = device.create_texture({.label = "premultiplied composition",
                                     .width = t.width,
                                     .height = t.height,
                                     .mip_level_count = 1,
                                     .format = format,
                                     .usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::TEXTURE_BINDING |
                                              gpu::texture_usage::RENDER_ATTACHMENT,
                                     .view_formats = {}});
  t.view = t.texture->create_view({});
  gpu::BindGroupDescriptor g;
  g.label = "alpha source";
  g.layout = layout;
  gpu::BindGroupEntry source;
  source.texture_view = t.view;
  g.entries.push_back(source);
  t.group = device.create_bind_group(g);
  return t;
}

void AlphaSurface::resize(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  if (std::max(width, 1u) == target_.width && std::max(height, 1u) == target_.height) return;
  target_ = target(device, layout_, format_, width, height);
}

void AlphaSurface::draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& surface_view) const {
  gpu::RenderPassDescriptor d;
  d.label = "straight alpha";
  d.color_attachments.push_back(
      {.view = surface_view, .load = gpu::LoadOp::Clear, .clear_value = {}, .store = gpu::StoreOp::Store});
  auto pass = encoder.begin_render_pass(d);
  pass->set_pipeline(pipeline_);
  pass->set_bind_group(0, target_.group);
  pass->draw(3, 1);
  pass->end();
}

}  // namespace veda::render::alpha_surface
