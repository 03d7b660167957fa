#pragma once
// The uber shader's layouts and the keys its pipelines are kept under on a device.
#include <veda/render/variant.hpp>

#include <gpu/records.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace gpu {
class BindGroupLayout;
class Device;
class PipelineLayout;
}  // namespace gpu

namespace veda::render {

// The device's one bind group layout and pipeline layout of the classic or outlines shader.
std::shared_ptr<gpu::BindGroupLayout> uber_group_layout(gpu::Device& device, bool outlines);
std::shared_ptr<gpu::PipelineLayout> uber_pipeline_layout(gpu::Device& device, bool outlines);
// The key of an uber pipeline of a shader family ("classic", "outlines", "subpixel").
std::string uber_key(std::string_view family, gpu::TextureFormat format, variant::Blend blend,
                     std::string_view entry);

}  // namespace veda::render
