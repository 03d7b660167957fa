#pragma once
// Bind group and pipeline layouts: where every (group, binding) lands in each stage's Metal
// buffer, texture and sampler tables, and bind groups recorded with group-relative indices
// that a pass offsets by the layout's per-group bases.
#include <veda_gpu/metal/shader.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace veda_gpu::metal {

using Entries = std::shared_ptr<const std::vector<gpu::BindGroupLayoutEntry>>;

inline constexpr std::size_t STAGES = 3;  // vertex, fragment, compute
// Vertex buffers take the top buffer indices: slot s is Metal buffer 30 - s.
inline constexpr std::uint32_t VERTEX_BUFFER_TOP = 30;

class BindGroupLayout final : public gpu::BindGroupLayout {
 public:
  explicit BindGroupLayout(std::vector<gpu::BindGroupLayoutEntry> entries);
  explicit BindGroupLayout(Entries shared) : entries_(std::move(shared)) {}
  const Entries& entries() const { return entries_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }

 private:
  Entries entries_;
  std::string label_;
};

struct Counts {
  std::uint8_t buffers = 0, textures = 0, samplers = 0;
  bool operator==(const Counts&) const = default;
};

struct LayoutRaw {
  std::vector<std::array<Counts, STAGES>> bases;  // per group, per stage
  std::array<StageMap, STAGES> stages;
  std::uint32_t immediates = 0;
  std::vector<Entries> groups;

  static std::shared_ptr<const LayoutRaw> from_groups(const std::vector<std::shared_ptr<const BindGroupLayout>>& groups,
                                                      std::uint32_t immediates);
  std::shared_ptr<BindGroupLayout> group(std::uint32_t index) const;
  const StageMap& stage(gpu::ShaderStage s) const { return stages[static_cast<std::size_t>(s)]; }
};

class PipelineLayout final : public gpu::PipelineLayout {
 public:
  explicit PipelineLayout(std::shared_ptr<const LayoutRaw> raw) : raw_(std::move(raw)) {}
  // Stops on a layout of another backend or a layout that Metal's tables can't hold.
  static std::shared_ptr<const LayoutRaw> from_groups(const std::vector<std::shared_ptr<const BindGroupLayout>>& groups,
                                                      std::uint32_t immediates) {
    return LayoutRaw::from_groups(groups, immediates);
  }
  const std::shared_ptr<const LayoutRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }

 private:
  std::shared_ptr<const LayoutRaw> raw_;
  std::string label_;
};

struct BufferBind {
  std::uint8_t slot = 0;
  std::shared_ptr<Store> store;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // bytes the binding covers
  std::optional<std::uint32_t> dynamic;
};

struct StageBinds {
  std::vector<BufferBind> buffers;
  std::vector<std::pair<std::uint8_t, std::shared_ptr<mtl::Texture>>> textures;
  std::vector<std::pair<std::uint8_t, std::shared_ptr<mtl::SamplerState>>> samplers;
};

struct GroupRaw {
  std::array<StageBinds, STAGES> stages;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // (binding, bytes) of storage buffers
  KeepList owners;
  Live live;
  std::uint32_t dynamic_count = 0;

  GroupRaw() = default;
  GroupRaw(const GroupRaw&) = delete;
  GroupRaw& operator=(const GroupRaw&) = delete;
  ~GroupRaw();
};

class BindGroup final : public gpu::BindGroup {
 public:
  BindGroup(const gpu::BindGroupDescriptor& descriptor, Live live);
  const std::shared_ptr<const GroupRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }

 private:
  std::shared_ptr<const GroupRaw> raw_;
  std::string label_;
};

namespace derive {

// One stage of a pipeline that has no layout.
struct Use {
  std::shared_ptr<gpu::ShaderModule> module;
  std::optional<std::string> entry_point;
  gpu::ShaderStage stage = gpu::ShaderStage::Vertex;
};

std::shared_ptr<const LayoutRaw> layout(std::string_view label, const std::vector<Use>& uses);

}  // namespace derive

}  // namespace veda_gpu::metal
