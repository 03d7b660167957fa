#pragma once
// Precompiled libraries of the uber and outline programs, loaded as pass-through modules on
// devices that take them; the texts compile from source otherwise.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <veda/render/variant.hpp>

namespace veda::render::metallib {

// The libraries the program holds; empty where the platform has none.
struct Libraries {
  std::vector<std::uint8_t> uber;
  std::vector<std::uint8_t> voduvoze;
};
void set_libraries(Libraries libraries);

// The uber module and pipeline: from the library when the device takes it, else from source.
variant::Made uber_shader_and_pipeline(gpu::Device& device, const variant::Parts& parts);
// The uber module alone, from source; none on a device that takes the library, whose module
// comes with its pipeline.
std::shared_ptr<gpu::ShaderModule> uber_module_alone(gpu::Device& device);

}  // namespace veda::render::metallib

namespace veda::render::voduvoze_metallib {

// The outline module and pipeline from its library; none (with one line when the device
// refused it) when the text must compile from source.
std::optional<variant::Made> load(gpu::Device& device, const variant::Parts& parts);

}  // namespace veda::render::voduvoze_metallib
