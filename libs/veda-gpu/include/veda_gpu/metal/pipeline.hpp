#pragma once
// Render pipelines: each stage compiled for the layout's resource map, the Metal pipeline
// state, and the rasteriser state and buffer-size lists a render pass applies at draw time.
#include <veda_gpu/metal/layout.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace veda_gpu::metal {

struct PipelineRaw {
  std::shared_ptr<mtl::RenderPipelineState> state;
  std::shared_ptr<const LayoutRaw> layout;
  std::uint32_t primitive = 3;  // MTLPrimitiveType
  std::uint32_t cull = 0;       // MTLCullMode
  std::uint32_t winding = 1;    // MTLWinding
  std::uint32_t fill = 0;       // MTLTriangleFillMode
  std::array<std::vector<GroupBinding>, 2> sized;  // vertex, fragment
};

class RenderPipeline final : public gpu::RenderPipeline {
 public:
  explicit RenderPipeline(std::shared_ptr<const PipelineRaw> raw, std::string label)
      : raw_(std::move(raw)), label_(std::move(label)) {}
  const std::shared_ptr<const PipelineRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  std::shared_ptr<gpu::BindGroupLayout> bind_group_layout(std::uint32_t index) override {
    return raw_->layout->group(index);
  }

 private:
  std::shared_ptr<const PipelineRaw> raw_;
  std::string label_;
};

namespace pipeline {

// MTLVertexFormat and the byte size of a vertex format.
std::pair<std::uint32_t, std::uint32_t> vertex_format(gpu::VertexFormat format);
// None when no slot holds a buffer layout.
std::optional<mtl::VertexDescriptor> vertex_descriptor(const std::vector<gpu::VertexBufferLayout>& buffers);
std::shared_ptr<const PipelineRaw> create(Shared& shared, const gpu::RenderPipelineDescriptor& descriptor);

}  // namespace pipeline

}  // namespace veda_gpu::metal
