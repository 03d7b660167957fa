#pragma once
// The blur of a layer: a separable Gaussian over the layer's texture, at a reduced size for
// large sigmas, with over-bright texels of plus-lighter layers clamped before filtering.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {
class BindGroup;
class BindGroupLayout;
class Buffer;
class CommandEncoder;
class Device;
class PipelineLayout;
class RenderPipeline;
class Sampler;
class ShaderModule;
class Texture;
class TextureView;
}  // namespace gpu

namespace veda_staging {
class Staging;
}

namespace veda::render::layer_blur {

inline constexpr std::uint32_t MAX_TAPS = 128;
inline constexpr float MAX_SIGMA = 64;
inline constexpr float MIN_SIGMA = 0.001f;

// One pass's uniforms as the shader reads them (2,080 bytes).
struct Uniforms {
  std::array<float, 4> config{};   // used extent xy, pass kind, tap count
  std::array<float, 4> mapping{};  // source texels per output texel
  std::array<std::array<float, 4>, MAX_TAPS> taps{};  // offset, weight
};
static_assert(sizeof(Uniforms) == 2080);

struct Tap {
  float offset = 0, weight = 0;
  bool operator==(const Tap&) const = default;
};

// The taps of one axis reduced by `factor`, paired for linear sampling.
std::vector<Tap> taps(float sigma, float factor);

// The factor a layer is reduced by and its reduced size; each side at least 1.
struct Reduction {
  float factor = 1;
  std::uint32_t width = 0, height = 0;
};
Reduction reduction(float sigma, std::uint32_t width, std::uint32_t height);

// The shader and its five pipelines: an axis, an axis clamping its source, the reduction,
// the reduction clamping its source, the scale up.
struct Pipeline {
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::PipelineLayout> pipeline_layout;
  std::shared_ptr<gpu::ShaderModule> module;
  std::array<std::shared_ptr<gpu::RenderPipeline>, 5> pipelines;
  std::shared_ptr<gpu::Sampler> sampler;

  static std::unique_ptr<Pipeline> make(gpu::Device& device);
};

enum class ScratchKind : std::uint8_t { Full = 0, Reduced = 1 };

// A target's blur textures, bind groups and tap tables.
struct Scratch {
  ScratchKind kind = ScratchKind::Full;
  bool configured = false;
  float sigma = 0;
  std::uint32_t width = 0, height = 0;                  // the layer's size
  std::uint32_t reduced_width = 0, reduced_height = 0;  // for Reduced
  bool additive = false;
  bool rebuild = false;
  std::uint32_t tap_writes = 0;  // how many times the tables were written

  std::shared_ptr<gpu::Texture> texture;  // "layer gaussian scratch"
  std::shared_ptr<gpu::TextureView> view, target_view;
  std::array<std::shared_ptr<gpu::Buffer>, 4> taps;
  std::array<std::shared_ptr<gpu::BindGroup>, 4> inputs;
  std::shared_ptr<gpu::Texture> work;  // "gaussian reduced work"
  std::shared_ptr<gpu::TextureView> work_view;
  std::shared_ptr<gpu::BindGroup> work_input;

  // The scratch for a target's texture.
  static std::unique_ptr<Scratch> make(gpu::Device& device, const Pipeline& pipeline,
                                       const std::shared_ptr<gpu::Texture>& target);
  // Reconfigures for the layer when anything it was built for changed; answers whether the
  // tables were written. Creates the work texture when the layer is first reduced.
  bool prepare(gpu::Device& device, const Pipeline& pipeline, veda_staging::Staging& staging,
               float blur, std::uint32_t width, std::uint32_t height, bool additive);
  // The blur passes: back into `target_view` at the layer's size.
  void encode(gpu::CommandEncoder& encoder, const Pipeline& pipeline) const;
  // The bytes it holds: the scratch and the work texture.
  std::uint64_t bytes() const;
  std::uint32_t passes() const { return kind == ScratchKind::Full ? 2 : 4; }
};

}  // namespace veda::render::layer_blur
