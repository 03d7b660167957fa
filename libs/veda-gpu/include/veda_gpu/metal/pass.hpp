#pragma once
// The native render pass: fixed-function state goes to Metal at once; bind groups, buffer
// sizes and immediate data wait for the draw, where one flush sends what changed and re-binds
// after a write-ahead swap.
#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/pipeline.hpp>

#include <gpu/encoder.hpp>

#include <array>
#include <bitset>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace veda_gpu::metal {

inline constexpr std::size_t GROUP_SLOTS = 8;

struct GroupSlot {
  std::shared_ptr<const GroupRaw> group;
  std::vector<std::uint32_t> offsets;
};

// Sends a group's binds for one stage at the layout's bases; shared by both passes.
struct StageSink {
  virtual ~StageSink() = default;
  virtual void buffer(const std::shared_ptr<mtl::Buffer>& buffer, std::uint64_t offset, std::uint64_t index) = 0;
  virtual void texture(const std::shared_ptr<mtl::Texture>& texture, std::uint64_t index) = 0;
  virtual void sampler(const std::shared_ptr<mtl::SamplerState>& sampler, std::uint64_t index) = 0;
};
void bind_stage(const GroupSlot& slot, const StageBinds& binds, const Counts& base, StageSink& sink, KeepList& keep);
// The buffer-size words of a stage, each at the Metal buffer index the shader reads it by.
std::vector<std::uint32_t> size_words(const std::vector<GroupBinding>& sized, const StageMap& map,
                                      const std::array<GroupSlot, GROUP_SLOTS>& groups);

class MetalPass final : public gpu::RenderPass {
 public:
  MetalPass(std::shared_ptr<Rec> rec, const gpu::RenderPassDescriptor& descriptor);
  ~MetalPass() override;

  void set_pipeline(const std::shared_ptr<gpu::RenderPipeline>& pipeline) override;
  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> dynamic_offsets = {}) override;
  void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset = 0,
                         std::uint64_t size = 0) override;
  void set_index_buffer(const std::shared_ptr<gpu::Buffer>& buffer, gpu::IndexFormat format, std::uint64_t offset = 0,
                        std::uint64_t size = 0) override;
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) override;
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override;
  void set_blend_constant(const gpu::Color& color) override;
  void set_immediates(std::uint32_t offset, std::span<const std::byte> data) override;
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0) override;
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0) override;
  void end() override;

  // Sends deferred state; false without a pipeline.
  bool flush();

 private:
  struct Index {
    std::shared_ptr<Store> store;
    std::shared_ptr<BufferRaw> raw;
    std::uint64_t offset = 0;
    std::uint32_t type = 0;
    std::uint32_t size = 2;
  };
  struct Vertex {
    std::uint32_t slot = 0;
    std::shared_ptr<Store> store;
    std::uint64_t offset = 0;
  };

  std::shared_ptr<Rec> rec_;
  std::shared_ptr<mtl::RenderCommandEncoder> raw_;
  KeepList keep_;
  std::shared_ptr<const PipelineRaw> pipeline_;
  std::array<GroupSlot, GROUP_SLOTS> groups_{};
  std::bitset<GROUP_SLOTS> dirty_;
  bool sizes_dirty_ = false;
  std::vector<std::byte> immediates_;
  bool immediates_dirty_ = false;
  std::optional<Index> index_;
  std::vector<Vertex> vertex_;
  std::uint64_t swaps_ = 0;
  bool ended_ = false;
};

}  // namespace veda_gpu::metal
