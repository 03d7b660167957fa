#pragma once
// Shader variants of the uber program: the outline-glyph variant's machine and compiling a
// text the build compiled (the subpixel text itself is derived in shaders.hpp).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gpu/records.hpp>

namespace gpu {
class Device;
class RenderPipeline;
class BindGroupLayout;
class PipelineLayout;
class ShaderModule;
}  // namespace gpu

namespace veda::render::variant {

// How an uber pipeline blends into its target.
enum class Blend : std::uint8_t { Premultiplied, Additive, DualSource };

// What differs between uber pipelines: layout, vertex entry, format, blend and label.
struct Parts {
  std::shared_ptr<gpu::PipelineLayout> layout;
  std::string vertex_entry = "vs";
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
  Blend blend = Blend::Premultiplied;
  std::string label = "uber";
};

// The uber pipeline descriptor for a module: 128-byte instances, eight attributes, a strip.
gpu::RenderPipelineDescriptor uber_descriptor(const std::shared_ptr<gpu::ShaderModule>& module,
                                              const Parts& parts);

struct Made {
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
};

// Module "uber" from the text's entries and its pipeline, under a validation and an internal
// error scope; a caught error comes back as its text.
std::expected<Made, std::string> compile(gpu::Device& device, std::string_view source,
                                         const Parts& parts);

// ---- the outline-glyph variant ----

// A built outline variant: its group-0 layout with the outline texture, pipeline layout,
// module and pipeline.
struct Built {
  std::shared_ptr<gpu::BindGroupLayout> group_layout;
  std::shared_ptr<gpu::PipelineLayout> pipeline_layout;
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
};

struct Event {
  enum class Type : std::uint8_t { Need, Built, Failure };
  Type type = Type::Need;
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;  // Need
  std::optional<variant::Built> built;                          // Built
  std::string reason;                                           // Failure
  static Event need(gpu::TextureFormat format) { return {Type::Need, format, {}, {}}; }
  static Event made(variant::Built built) { return {Type::Built, {}, std::move(built), {}}; }
  static Event failure(std::string reason) { return {Type::Failure, {}, {}, std::move(reason)}; }
};

struct Effect {
  enum class Type : std::uint8_t { Build, Refuse };
  Type type = Type::Build;
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;  // Build
  std::string reason;                                           // Refuse
  bool operator==(const Effect&) const = default;
};

struct Uber {
  enum class State : std::uint8_t { Idle, Built, Refused };
  State state = State::Idle;
  std::optional<variant::Built> built;

  // idle + need: build; idle + built: built; idle + failure: refused, refuse(reason);
  // built or refused: nothing changes.
  static std::vector<Effect> step(Uber& machine, Event event);
};

}  // namespace veda::render::variant
