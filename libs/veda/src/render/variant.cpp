#include <veda/render/variant.hpp>

#include <mutex>

#include <gpu/device.hpp>

namespace veda::render::variant {

namespace {

struct ProgramEntry {
  std::string text;
  std::vector<gpu::ShaderUnit> units;
};

struct Programs {
  std::mutex mutex;
  std::vector<ProgramEntry> entries;
  Texts texts;
};

Programs& programs() {
  static Programs p;
  return p;
}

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

// The first occurrence only.
bool replace_first(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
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

void add_program(std::string_view text, std::vector<gpu::ShaderUnit> units) {
  auto& p = programs();
  std::lock_guard lock(p.mutex);
  for (auto& e : p.entries)
    if (e.text == text) {
      e.units = std::move(units);
      return;
    }
  p.entries.push_back({std::string(text), std::move(units)});
}

std::vector<gpu::ShaderUnit> units_of(std::string_view text) {
  auto& p = programs();
  std::lock_guard lock(p.mutex);
  for (const auto& e : p.entries)
    if (e.text == text) return e.units;
  return {};
}

void set_texts(Texts texts) {
  auto& p = programs();
  std::lock_guard lock(p.mutex);
  p.texts = std::move(texts);
}

Texts texts() {
  auto& p = programs();
  std::lock_guard lock(p.mutex);
  return p.texts;
}

std::expected<Made, std::string> compile(gpu::Device& device, std::string_view source,
                                         const Parts& parts) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  gpu::ShaderModuleDescriptor md;
  md.label = "uber";
  md.units = units_of(source);  // none for a text the build never compiled: refused below
  Made made;
  made.module = device.create_shader_module(md);
  made.pipeline = device.create_render_pipeline(uber_descriptor(made.module, parts));
  auto internal = device.pop_error_scope().wait();
  auto validation = device.pop_error_scope().wait();
  if (validation) return std::unexpected(validation->message);
  if (internal) return std::unexpected(internal->message);
  return made;
}

std::optional<std::string> dual_text(std::string_view outline, std::string_view dual_fragment) {
  std::string text(outline);
  if (text.find(FRAGMENT_ENTRY) == std::string::npos || text.find(SUBPIXEL_OFF) == std::string::npos)
    return std::nullopt;
  replace_first(text, FRAGMENT_ENTRY, FRAGMENT_PREMUL);
  replace_first(text, SUBPIXEL_OFF, SUBPIXEL_ON);
  // GLSL needs no enable line for two outputs at one location.
  text += '\n';
  text += dual_fragment;
  return text;
}

std::optional<std::string> dual_wgsl() {
  const auto t = texts();
  return dual_text(t.voduvoze, t.dual_fragment);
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
