#include <veda/render/metallib.hpp>

#include <mutex>

#include <fmt/format.h>
#include <gpu/device.hpp>
#include <veda/render/shaders.hpp>
#include <zevo_zovi/env.hpp>

#include "render/diag.hpp"

namespace veda::render::metallib {

namespace {

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}
Libraries& held() {
  static Libraries l;
  return l;
}

// The library as a pass-through module and its pipeline, under both scopes; the scopes'
// first error, if any.
std::optional<std::string> try_library(gpu::Device& device, const std::vector<std::uint8_t>& bytes,
                                        const variant::Parts& parts, variant::Made& made) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  gpu::ShaderModuleDescriptor md;
  md.label = "uber";
  md.passthrough = bytes;
  made.module = device.create_shader_module(md);
  made.pipeline = device.create_render_pipeline(variant::uber_descriptor(made.module, parts));
  auto internal = device.pop_error_scope().wait();
  auto validation = device.pop_error_scope().wait();
  if (validation) return validation->message;
  if (internal) return internal->message;
  return std::nullopt;
}

bool library_allowed(gpu::Device& device) {
  // No native backend here: only a device offering pass-through modules takes a library.
  return !zevo_zovi::env::flag("VEDA_DISABLE_METALLIB") &&
         device.features().contains(gpu::Feature::PassthroughShaders);
}

Libraries libraries_held() {
  std::lock_guard lock(library_mutex());
  return held();
}

}  // namespace

void set_libraries(Libraries libraries) {
  std::lock_guard lock(library_mutex());
  held() = std::move(libraries);
}

variant::Made uber_shader_and_pipeline(gpu::Device& device, const variant::Parts& parts) {
  if (library_allowed(device)) {
    const auto bytes = libraries_held().uber;
    if (!bytes.empty()) {
      variant::Made made;
      if (!try_library(device, bytes, parts, made)) return made;
      // A refused library is dropped silently; the source path follows.
    }
  }
  variant::Made made;
  made.module = device.create_shader_module(shaders::module(shaders::uber(), "uber"));
  made.pipeline = device.create_render_pipeline(variant::uber_descriptor(made.module, parts));
  return made;
}

std::shared_ptr<gpu::ShaderModule> uber_module_alone(gpu::Device& device) {
  if (library_allowed(device)) return nullptr;
  return device.create_shader_module(shaders::module(shaders::uber(), "uber"));
}

}  // namespace veda::render::metallib

namespace veda::render::voduvoze_metallib {

std::optional<variant::Made> load(gpu::Device& device, const variant::Parts& parts) {
  if (!metallib::library_allowed(device)) return std::nullopt;
  const auto bytes = metallib::libraries_held().voduvoze;
  if (bytes.empty()) return std::nullopt;
  variant::Made made;
  if (auto error = metallib::try_library(device, bytes, parts, made)) {
    diag::say(fmt::format("uber_voduvoze.metallib was refused ({}); Voduvoze text compiles its "
                          "shader from WGSL",
                          *error));
    return std::nullopt;
  }
  return made;
}

}  // namespace veda::render::voduvoze_metallib
