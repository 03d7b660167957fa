#pragma once
// The backdrop blur: what was drawn behind an element, blurred through a two-chain pyramid at
// half resolution and below, and composited inside the element's rounded rectangle.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gpu/records.hpp>

namespace gpu {
class BindGroup;
class BindGroupLayout;
class Buffer;
class CommandEncoder;
class Device;
class PipelineLayout;
class RenderPass;
class RenderPipeline;
class Sampler;
class ShaderModule;
class Texture;
class TextureView;
}  // namespace gpu

namespace veda_staging {
class Staging;
}

namespace veda::render::instance {
struct Instance;
}

namespace veda::render::backdrop_blur {

// The blur width reached at each pyramid level, pixels.
inline constexpr std::array<float, 7> LEVEL_WIDTHS{1.58f, 4.53f, 9.62f, 19.51f, 39.15f, 78.36f, 156.2f};
inline constexpr std::uint32_t MAX_REGIONS = 4;
inline constexpr std::uint32_t MIPS = 7;
inline constexpr std::uint32_t BLOCK_BYTES = 2048;
inline constexpr std::uint32_t ENTRY_BYTES = 256;

struct RegionPlan {
  bool present = false;
  std::array<float, 4> region{};  // min x, min y, max x, max y
  std::uint32_t levels = 0;
  std::array<float, 2> origin{};
  std::array<std::uint32_t, 2> size{};  // half resolution
  float weight = 0;
};

// Where a record with blur radius params.x blurs, in a viewport of the given size.
RegionPlan plan_region(const instance::Instance& record, std::uint32_t width, std::uint32_t height);

struct Level {
  std::array<float, 4> w{}, region{}, map{}, place{};
};
static_assert(sizeof(Level) == 64);

// A region blurred this frame.
struct Record {
  std::array<float, 4> region{};
  std::uint32_t block = 0, levels = 0;
  std::array<float, 2> origin{};
  std::uint32_t slot = 0;  // the record's index in the instance list
};

class BackdropBlur {
 public:
  static std::unique_ptr<BackdropBlur> make(gpu::Device& device, std::shared_ptr<gpu::BindGroupLayout> uber_layout);
  ~BackdropBlur();
  void bind_backdrop(gpu::Device& device, gpu::TextureFormat format, std::shared_ptr<gpu::TextureView> backdrop);
  void ensure_composite(gpu::Device& device, gpu::TextureFormat format);
  // Plans the frame's records (index, record) in order: the first four that blur anything.
  void plan(gpu::Device& device, veda_staging::Staging& staging,
            const std::vector<std::pair<std::uint32_t, const instance::Instance*>>& records, std::uint32_t width,
            std::uint32_t height);
  // The region planned for the record at `slot`, if any.
  const Record* region_for(std::uint32_t slot) const;
  // The down and up chains over a region, from `format`'s backdrop copy.
  void encode(gpu::CommandEncoder& encoder, const Record& record, gpu::TextureFormat format) const;
  // The composite of a region into the open pass.
  void composite(gpu::RenderPass& pass, const Record& record, gpu::TextureFormat format,
                 const std::shared_ptr<gpu::BindGroup>& group0, const std::shared_ptr<gpu::Buffer>& instances) const;
  // Drops the pyramid and the per-format first-pass groups.
  void give_back();
  const std::vector<Record>& regions() const { return regions_; }
  std::array<std::uint32_t, 2> pyramid_size() const { return size_; }
  const gpu::BindGroupLayout* uber_layout() const { return uber_layout_.get(); }

 private:
  BackdropBlur() = default;
  void make_pyramid(gpu::Device& device, std::array<std::uint32_t, 2> size);

  std::shared_ptr<gpu::BindGroupLayout> uber_layout_;
  std::shared_ptr<gpu::BindGroupLayout> level_layout_, result_layout_;
  std::shared_ptr<gpu::PipelineLayout> chain_layout_, composite_layout_;
  std::shared_ptr<gpu::ShaderModule> chain_module_, composite_module_;
  std::shared_ptr<gpu::RenderPipeline> down_, up_;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> composites_;
  std::shared_ptr<gpu::Sampler> sampler_;
  std::shared_ptr<gpu::Texture> placeholder_;
  std::shared_ptr<gpu::TextureView> placeholder_view_;
  std::shared_ptr<gpu::Buffer> levels_;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::BindGroup>>> first_;
  // The pyramid.
  std::shared_ptr<gpu::Texture> down_tex_, up_tex_;
  std::array<std::shared_ptr<gpu::TextureView>, MIPS> down_views_, up_views_;
  std::array<std::shared_ptr<gpu::BindGroup>, MIPS> down_groups_;  // k reads down k − 1 (k ≥ 1)
  std::array<std::shared_ptr<gpu::BindGroup>, MIPS> up_from_down_;  // m reads down m + 1, fine down m
  std::array<std::shared_ptr<gpu::BindGroup>, MIPS> up_from_up_;    // m reads up m + 1, fine down m
  std::shared_ptr<gpu::BindGroup> result_;
  std::array<std::uint32_t, 2> size_{};
  std::vector<Record> regions_;
};

}  // namespace veda::render::backdrop_blur
