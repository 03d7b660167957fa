#include <veda/render/csd_corners.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda/render/shaders.hpp>

#include <algorithm>
#include <cstring>

namespace veda::render::csd_corners {

std::array<float, VERTICES * VERTEX_FLOATS> geometry(std::uint32_t width, std::uint32_t height, float radius) {
  const float w = static_cast<float>(std::max(width, 1u));
  const float h = static_cast<float>(std::max(height, 1u));
  const float r = radius;
  struct Corner {
    float x, y, cx, cy;
  };
  const Corner corners[VERTICES] = {
      {r, h - r, r, h - r},         {0, h - r, r, h - r},         {r, h, r, h - r},
      {0, h - r, r, h - r},         {0, h, r, h - r},             {r, h, r, h - r},
      {w - r, h - r, w - r, h - r}, {w, h - r, w - r, h - r},     {w - r, h, w - r, h - r},
      {w, h - r, w - r, h - r},     {w, h, w - r, h - r},         {w - r, h, w - r, h - r},
  };
  std::array<float, VERTICES * VERTEX_FLOATS> out{};
  for (std::size_t i = 0; i < VERTICES; ++i) {
    const Corner& c = corners[i];
    float* v = out.data() + i * VERTEX_FLOATS;
    v[0] = 2 * c.x / w - 1;
    v[1] = 1 - 2 * c.y / h;
    v[2] = c.cx;
    v[3] = c.cy;
    v[4] = r;
  }
  return out;
}

CsdCorners::CsdCorners(gpu::Device& device, gpu::TextureFormat format) : format_(format) {
  auto module = device.create_shader_module(shaders::module(shaders::rounded_corners(), "rounded corners"));
  auto layout = device.create_pipeline_layout({.label = "rounded corners", .bind_group_layouts = {}});
  gpu::RenderPipelineDescriptor d;
  d.label = "rounded corners";
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = std::string(shaders::VERTEX_ENTRY);
  d.vertex.buffers.push_back({.array_stride = VERTEX_FLOATS * 4,
                              .step_mode = gpu::VertexStepMode::Vertex,
                              .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                             {gpu::VertexFormat::Float32x2, 8, 1},
                                             {gpu::VertexFormat::Float32, 16, 2}}});
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  const gpu::BlendComponent cut{gpu::BlendFactor::Zero, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  d.fragment = gpu::FragmentState{.module = module,
                                  .entry_point = std::string(shaders::FRAGMENT_ENTRY),
                                  .targets = {{.format = format, .blend = gpu::BlendState{cut, cut}}},
                                  .constants = {}};
  pipeline_ = device.create_render_pipeline(d);
  vertices_ = device.create_buffer({.label = "rounded corners",
                                    .size = VERTICES * VERTEX_FLOATS * 4,
                                    .usage = gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST,
                                    .mapped_at_creation = false});
}

void CsdCorners::prepare(gpu::Queue& queue, std::uint32_t width, std::uint32_t height, float radius) {
  if (!(radius > 0)) return;
  if (prepared_ && radius == radius_ && width == width_ && height == height_) return;
  const auto v = geometry(width, height, radius);
  queue.write_buffer(*vertices_, 0, std::as_bytes(std::span(v)));
  prepared_ = true;
  radius_ = radius;
  width_ = width;
  height_ = height;
}

void CsdCorners::draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view) const {
  if (!prepared_) return;
  gpu::RenderPassDescriptor d;
  d.label = "rounded corners";
  d.color_attachments.push_back({.view = view, .load = gpu::LoadOp::Load, .clear_value = {}, .store = gpu::StoreOp::Store});
  auto pass = encoder.begin_render_pass(d);
  pass->set_pipeline(pipeline_);
  pass->set_vertex_buffer(0, vertices_);
  pass->draw(static_cast<std::uint32_t>(VERTICES), 1);
  pass->end();
}

}  // namespace veda::render::csd_corners
