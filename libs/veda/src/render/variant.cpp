#include <veda/render/variant.hpp>

#include <gpu/device.hpp>
#include <veda/render/shaders.hpp>

namespace veda::render::variant {

namespace {

gpu::BlendState blend_of(Blend blend) {
  using F = gpu::BlendFactor;
  const gpu::BlendComponent over{F::One, F::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  switch (blend) {
    case Blend::Additive: {
      const gpu::BlendComponent add{F::One, F::One, gpu::BlendOperation::Add};
      return {add, add};
    }
    case Blend::DualSource:
      return {{F::One, F::OneMinusSrc1, gpu::BlendOperation::Add}, over};
    case Blend::Premultiplied:
      break;
  }
  return {over, over};
}

}  // namespace

gpu::RenderPipelineDescriptor uber_descriptor(const std::shared_ptr<gpu::ShaderModule>& module,
                                              const Parts& parts) {
  gpu::RenderPipelineDescriptor d;
  d.label = parts.label;
  d.layout = parts.layout;
  d.vertex.module = module;
  d.vertex.entry_point = parts.vertex_entry;
  gpu::VertexBufferLayout instances;
  instances.array_stride = 128;
  instances.step_mode = gpu::VertexStepMode::Instance;
  for (std::uint32_t i = 0; i < 8; ++i)
    instances.attributes.push_back(
        {i == 7 ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4, i * 16u, i});
  d.vertex.buffers.push_back(std::move(instances));
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  gpu::FragmentState fs;
  fs.module = module;
  fs.entry_point = "fs";
  fs.targets.push_back({parts.format, blend_of(parts.blend), gpu::color_write::ALL});
  d.fragment = std::move(fs);
  return d;
}

std::expected<Made, std::string> compile(gpu::Device& device, std::string_view source,
                                         const Parts& parts) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  Made made;
  // A text the build never compiled gives a module without units, refused under the scopes.
  made.module = device.create_shader_module(shaders::module_for_text(source, "uber"));
  made.pipeline = device.create_render_pipeline(uber_descriptor(made.module, parts));
  auto internal = device.pop_error_scope().wait();
  auto validation = device.pop_error_scope().wait();
  if (validation) return std::unexpected(validation->message);
  if (internal) return std::unexpected(internal->message);
  return made;
}

std::vector<Effect> Uber::step(Uber& machine, Event event) {
  if (machine.state != State::Idle) return {};
  switch (event.type) {
    case Event::Type::Need:
      return {Effect{Effect::Type::Build, event.format, {}}};
    case Event::Type::Built:
      machine.state = State::Built;
      machine.built = std::move(event.built);
      return {};
    case Event::Type::Failure:
      machine.state = State::Refused;
    {
      Effect refuse;
      refuse.type = Effect::Type::Refuse;
      refuse.reason = std::move(event.reason);
      return {refuse};
    }
  }
  return {};
}

}  // namespace veda::render::variant
