#pragma once
// Shader variants of the uber program: the outline-glyph variant's machine, the subpixel
// (dual-source) text derived from the outline text, and compiling a text the build compiled.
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

// ---- the texts the build compiled ----

// One shader text with the SPIR-V entries the build made of exactly that text.
void add_program(std::string_view text, std::vector<gpu::ShaderUnit> units);
// The entries of that text; empty for a text the build never saw.
std::vector<gpu::ShaderUnit> units_of(std::string_view text);

// The uber program's texts: classic, outline (Voduvoze), and the two-output fragment that the
// subpixel text appends.
struct Texts {
  std::string classic;
  std::string voduvoze;
  std::string dual_fragment;
};
void set_texts(Texts texts);
Texts texts();

// Module "uber" from the text's entries and its pipeline, under a validation and an internal
// error scope; a caught error comes back as its text.
std::expected<Made, std::string> compile(gpu::Device& device, std::string_view source,
                                         const Parts& parts);

// ---- subpixel text ----

// The outline text's fragment entry and subpixel switch, and what the subpixel text puts there.
inline constexpr std::string_view FRAGMENT_ENTRY = "void main() {";
inline constexpr std::string_view FRAGMENT_PREMUL = "void fs_premul() {";
inline constexpr std::string_view SUBPIXEL_OFF = "const bool OUTLINE_SUBPIXEL = false;";
inline constexpr std::string_view SUBPIXEL_ON = "const bool OUTLINE_SUBPIXEL = true;";

// The subpixel text of an outline text and the two-output fragment; none when the outline
// text lacks the entry or the switch.
std::optional<std::string> dual_text(std::string_view outline, std::string_view dual_fragment);
// The subpixel text of the program's own outline text.
std::optional<std::string> dual_wgsl();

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
