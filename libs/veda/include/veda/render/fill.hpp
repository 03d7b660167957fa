#pragma once
// The atlas fill pass: glyph masks rasterized from their outlines on the GPU, straight into
// the R8 atlas pages, before the frame samples them.
#include <veda/render/instance.hpp>

#include <veda_staging/buffer.hpp>

#include <gpu/records.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace gpu {
class BindGroup;
class Buffer;
class Device;
class PipelineLayout;
class Queue;
class RenderPipeline;
class ShaderModule;
}  // namespace gpu

namespace rivi_rodu::atlas::fill {
struct QueuedFill;
}

namespace veda::render::fill {

// One glyph to fill, as the atlas hands it out (44 bytes).
struct FillRecord {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // the slot on its page
  float origin_x = 0, origin_y = 0;                   // outline origin, relative to the slot
  std::uint32_t first = 0, second = 0;                // locate the outline in the store
  std::array<std::uint32_t, 3> words{};               // shape the outline
  bool operator==(const FillRecord&) const = default;
};
static_assert(sizeof(FillRecord) == 44);

// The fills of one atlas page (0: the base page).
struct PageFills {
  std::uint32_t page = 0;
  std::vector<FillRecord> records;
};

// The record of a fill the glyph atlas queued: the outline record and hint locate it, the
// scale, dilation and coverage method shape it.
FillRecord record_of(const rivi_rodu::atlas::fill::QueuedFill& queued);

// What the fill pipeline draws for one record.
instance::Instance fill_instance(const FillRecord& record);

// The offset into the projections buffer for a page of that height.
std::uint64_t projection_offset(std::uint32_t page_height);

inline constexpr std::uint64_t FILL_STRIDE = 128;
inline constexpr std::uint64_t FILL_START_RECORDS = 64;

// The resources of the fill pass, made with the outline variant.
struct FillPass {
  std::shared_ptr<gpu::RenderPipeline> pipeline;  // "atlas fill"
  std::shared_ptr<gpu::Buffer> projection;        // "atlas fill projection", 16 bytes
  std::shared_ptr<gpu::Buffer> projections;       // "atlas fill projections", one per height
  std::shared_ptr<gpu::BindGroup> group;
  veda_staging::buffer::GrowBuffer instances;

  // `group` makes the pass's group 0 around its projection uniform.
  static FillPass make(
      gpu::Device& device, const std::shared_ptr<gpu::ShaderModule>& module,
      const std::shared_ptr<gpu::PipelineLayout>& layout,
      const std::function<std::shared_ptr<gpu::BindGroup>(const std::shared_ptr<gpu::Buffer>&)>&
          group);
};

// One page's share of the fill instance buffer.
struct FillRange {
  std::uint32_t page = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool operator==(const FillRange&) const = default;
};

// Fills staged by a prepare and not yet encoded.
struct PendingFills {
  std::vector<FillRange> ranges;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};

// The vertex layout of an instance buffer: eight four-lane attributes, stepped per instance.
gpu::VertexBufferLayout instance_layout();

}  // namespace veda::render::fill
