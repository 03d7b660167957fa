#pragma once
// Compute pipelines and the native compute pass, which binds as the render pass does, at the
// dispatch.
#include <veda_gpu/metal/pass.hpp>

namespace veda_gpu::metal {

struct ComputeRaw {
  std::shared_ptr<mtl::ComputePipelineState> state;
  std::shared_ptr<const LayoutRaw> layout;
  std::array<std::uint64_t, 3> workgroup{1, 1, 1};
  std::vector<std::uint32_t> workgroup_memory;  // each a multiple of 16
  std::vector<GroupBinding> sized;
};

class ComputePipeline final : public gpu::ComputePipeline {
 public:
  ComputePipeline(std::shared_ptr<const ComputeRaw> raw, std::string label)
      : raw_(std::move(raw)), label_(std::move(label)) {}
  const std::shared_ptr<const ComputeRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  std::shared_ptr<gpu::BindGroupLayout> bind_group_layout(std::uint32_t index) override {
    return raw_->layout->group(index);
  }

 private:
  std::shared_ptr<const ComputeRaw> raw_;
  std::string label_;
};

namespace compute {
std::shared_ptr<const ComputeRaw> create(Shared& shared, const gpu::ComputePipelineDescriptor& descriptor);
}

class MetalComputePass final : public gpu::ComputePass {
 public:
  MetalComputePass(std::shared_ptr<Rec> rec, const gpu::ComputePassDescriptor& descriptor);
  ~MetalComputePass() override;

  void set_pipeline(const std::shared_ptr<gpu::ComputePipeline>& pipeline) override;
  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> dynamic_offsets = {}) override;
  void set_immediates(std::uint32_t offset, std::span<const std::byte> data) override;
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1) override;
  void end() override;

 private:
  std::shared_ptr<Rec> rec_;
  std::shared_ptr<mtl::ComputeCommandEncoder> raw_;
  KeepList keep_;
  std::shared_ptr<const ComputeRaw> pipeline_;
  std::array<GroupSlot, GROUP_SLOTS> groups_{};
  std::bitset<GROUP_SLOTS> dirty_;
  bool sizes_dirty_ = false;
  std::vector<std::byte> immediates_;
  bool immediates_dirty_ = false;
  std::uint64_t swaps_ = 0;
  bool ended_ = false;
};

}  // namespace veda_gpu::metal
