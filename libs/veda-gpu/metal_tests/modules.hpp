#pragma once
// Shader modules from the test program's compiled shaders, and a native layout to compile for.
#include "support.hpp"

#include <veda_gpu/metal/layout.hpp>
#include <veda_gpu/metal/shader.hpp>

#include <veda_gpu_metal_tests_shaders.hpp>

#include <gpu/encoder.hpp>

#include <stdexcept>

namespace metal_test {

inline gpu::ShaderUnit unit(std::string_view file) {
  const auto* s = veda_gpu_metal_tests_shaders::find(file);
  if (!s) throw std::runtime_error("no test shader " + std::string(file));
  return {s->stage, std::string(s->entry), s->words, s->glsl};
}

inline gpu::ShaderModuleDescriptor module_of(std::initializer_list<std::string_view> files, std::string label = "test") {
  gpu::ShaderModuleDescriptor d;
  d.label = std::move(label);
  for (auto f : files) d.units.push_back(unit(f));
  return d;
}

inline std::shared_ptr<gpu::ShaderModule> make_module(Native& native, std::initializer_list<std::string_view> files,
                                                      gpu::ShaderRuntimeChecks checks = {}) {
  auto d = module_of(files);
  d.checks = checks;
  return native.device->create_shader_module(d);
}

inline gpu::BindGroupLayoutEntry entry(std::uint32_t binding, std::uint32_t visibility, gpu::BindingType type,
                                       bool dynamic = false) {
  gpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.type = type;
  e.has_dynamic_offset = dynamic;
  return e;
}

inline constexpr std::uint32_t VS = 1, FS = 2, CS = 4;

// The quad shaders' layout: frame (0, 0), quads (0, 1), image (0, 2), sampler (0, 3), 8 bytes of
// immediates.
struct QuadLayout {
  explicit QuadLayout(Native& native) {
    group = native.device->create_bind_group_layout(
        {"quad", {entry(0, VS | FS, gpu::BindingType::UniformBuffer), entry(1, VS, gpu::BindingType::ReadOnlyStorageBuffer),
                  entry(2, FS, gpu::BindingType::Texture), entry(3, FS, gpu::BindingType::Sampler)}});
    layout = native.device->create_pipeline_layout({"quad", {group}, 8});
  }
  std::shared_ptr<gpu::BindGroupLayout> group;
  std::shared_ptr<gpu::PipelineLayout> layout;
};

inline const veda_gpu::metal::LayoutRaw& layout_raw(const std::shared_ptr<gpu::PipelineLayout>& layout) {
  return *static_cast<veda_gpu::metal::PipelineLayout&>(*layout).raw();
}

}  // namespace metal_test
