#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/pass.hpp>
#include <veda_gpu/metal/query.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace veda_gpu::metal {

namespace {

constexpr std::size_t VERTEX = 0, FRAGMENT = 1, COMPUTE = 2;

std::shared_ptr<Store> native_store(const std::shared_ptr<gpu::Buffer>& buffer) {
  auto* native = dynamic_cast<const MetalBuffer*>(buffer.get());
  if (!native) expected_object("a Metal buffer");
  return native->store();
}

std::shared_ptr<const GroupRaw> native_group(const std::shared_ptr<gpu::BindGroup>& group) {
  auto* native = dynamic_cast<const BindGroup*>(group.get());
  if (!native) expected_object("a Metal bind group");
  return native->raw();
}

std::optional<mtl::SampleBufferAttachment> samples(const std::optional<gpu::PassTimestampWrites>& writes, std::size_t end,
                                                   KeepList& keep) {
  if (!writes) return std::nullopt;
  auto* queries = dynamic_cast<const QuerySet*>(writes->query_set.get());
  if (!queries) expected_object("a Metal query set");
  mtl::SampleBufferAttachment a;
  a.sample_buffer = queries->raw()->raw;
  if (writes->beginning_index) a.indices[0] = *writes->beginning_index;
  if (writes->end_index) a.indices[end] = *writes->end_index;
  keep.push_back(queries->raw());
  return a;
}

// Records a group slot; answers whether it changed.
bool set_slot(std::array<GroupSlot, GROUP_SLOTS>& groups, std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
              std::span<const std::uint32_t> offsets, KeepList& keep) {
  if (index >= GROUP_SLOTS) refuse(fmt::format("bind group {}", index));
  auto& slot = groups[index];
  if (!group) {
    slot = {};
    return false;
  }
  auto raw = native_group(group);
  if (slot.group == raw && std::ranges::equal(slot.offsets, offsets)) return false;
  keep.push_back(raw);
  slot.group = std::move(raw);
  slot.offsets.assign(offsets.begin(), offsets.end());
  return true;
}

std::bitset<GROUP_SLOTS> filled(const std::array<GroupSlot, GROUP_SLOTS>& groups) {
  std::bitset<GROUP_SLOTS> bits;
  for (std::size_t g = 0; g < GROUP_SLOTS; ++g) bits[g] = groups[g].group != nullptr;
  return bits;
}

void grow_immediates(std::vector<std::byte>& bytes, std::uint32_t offset, std::span<const std::byte> data) {
  if (bytes.size() < std::size_t(offset) + data.size()) bytes.resize(std::size_t(offset) + data.size());
  if (!data.empty()) std::memcpy(bytes.data() + offset, data.data(), data.size());
}

struct RenderSink final : StageSink {
  RenderSink(mtl::RenderCommandEncoder& e, bool vertex) : encoder(e), vertex_stage(vertex) {}
  void buffer(const std::shared_ptr<mtl::Buffer>& b, std::uint64_t offset, std::uint64_t index) override {
    vertex_stage ? encoder.set_vertex_buffer(b, offset, index) : encoder.set_fragment_buffer(b, offset, index);
  }
  void texture(const std::shared_ptr<mtl::Texture>& t, std::uint64_t index) override {
    vertex_stage ? encoder.set_vertex_texture(t, index) : encoder.set_fragment_texture(t, index);
  }
  void sampler(const std::shared_ptr<mtl::SamplerState>& s, std::uint64_t index) override {
    vertex_stage ? encoder.set_vertex_sampler_state(s, index) : encoder.set_fragment_sampler_state(s, index);
  }
  mtl::RenderCommandEncoder& encoder;
  bool vertex_stage;
};

struct ComputeSink final : StageSink {
  explicit ComputeSink(mtl::ComputeCommandEncoder& e) : encoder(e) {}
  void buffer(const std::shared_ptr<mtl::Buffer>& b, std::uint64_t offset, std::uint64_t index) override {
    encoder.set_buffer(b, offset, index);
  }
  void texture(const std::shared_ptr<mtl::Texture>& t, std::uint64_t index) override { encoder.set_texture(t, index); }
  void sampler(const std::shared_ptr<mtl::SamplerState>& s, std::uint64_t index) override {
    encoder.set_sampler_state(s, index);
  }
  mtl::ComputeCommandEncoder& encoder;
};

std::span<const std::byte> word_bytes(const std::vector<std::uint32_t>& words) {
  return {reinterpret_cast<const std::byte*>(words.data()), words.size() * 4};
}

// Binds every dirty group that the layout has, lowest first; the bits are spent.
template <class Bind>
bool bind_dirty(std::bitset<GROUP_SLOTS>& dirty, const std::array<GroupSlot, GROUP_SLOTS>& groups,
                const LayoutRaw& layout, Bind&& bind) {
  bool bound = false;
  for (std::size_t g = 0; g < GROUP_SLOTS; ++g) {
    if (!dirty[g]) continue;
    dirty[g] = false;
    if (g >= layout.bases.size() || !groups[g].group) continue;
    bind(g);
    bound = true;
  }
  return bound;
}

}  // namespace

void bind_stage(const GroupSlot& slot, const StageBinds& binds, const Counts& base, StageSink& sink, KeepList& keep) {
  for (const auto& b : binds.buffers) {
    std::uint64_t offset = b.offset;
    if (b.dynamic) {
      if (*b.dynamic >= slot.offsets.size())
        base::panic(fmt::format("a bind group with {} dynamic offsets set with {}", slot.group->dynamic_count,
                                slot.offsets.size()));
      offset += slot.offsets[*b.dynamic];
    }
    auto raw = b.store->current();
    if (offset > raw->size || b.size > raw->size - offset)
      base::panic(fmt::format("a dynamic offset puts a binding of {} bytes at {} past the end of a buffer of {} bytes",
                              b.size, offset, raw->size));
    sink.buffer(raw->raw, offset, std::uint32_t(base.buffers) + b.slot);
    keep.push_back(std::move(raw));
  }
  for (const auto& [index, texture] : binds.textures) sink.texture(texture, std::uint32_t(base.textures) + index);
  for (const auto& [index, sampler] : binds.samplers) sink.sampler(sampler, std::uint32_t(base.samplers) + index);
}

std::vector<std::uint32_t> size_words(const std::vector<GroupBinding>& sized, const StageMap& map,
                                      const std::array<GroupSlot, GROUP_SLOTS>& groups) {
  std::vector<std::uint32_t> words;
  for (const auto& [group, binding] : sized) {
    auto at = map.bindings.find({group, binding});
    if (at == map.bindings.end() || !at->second.buffer) continue;
    std::uint32_t size = 0;
    if (group < GROUP_SLOTS && groups[group].group)
      for (const auto& [b, bytes] : groups[group].group->sizes)
        if (b == binding) {
          size = bytes;
          break;
        }
    const std::size_t index = *at->second.buffer;
    if (words.size() <= index) words.resize(index + 1, 0);
    words[index] = size;
  }
  return words;
}

// ---- render pass ----

MetalPass::MetalPass(std::shared_ptr<Rec> rec, const gpu::RenderPassDescriptor& d) : rec_(std::move(rec)) {
  if (d.color_attachments.size() > 4) refuse("more than four color attachments");
  mtl::RenderPassDescriptor md;
  {
    std::lock_guard lock(rec_->mutex);
    keep_ = rec_->shared->keep_list();
  }
  md.sample_buffer = samples(d.timestamp_writes, 3, keep_);
  bool drawable = false;
  for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
    const auto& a = d.color_attachments[i];
    if (!a.view) continue;
    auto* view = dynamic_cast<const MetalView*>(a.view.get());
    if (!view) expected_object("a Metal texture view");
    auto& c = md.color_attachments[i];
    c.texture = view->raw()->raw;
    if (a.load == gpu::LoadOp::Clear) {
      c.load_action = mtl::LoadAction::Clear;
      c.clear_color = {a.clear_value.r, a.clear_value.g, a.clear_value.b, a.clear_value.a};
    } else {
      c.load_action = mtl::LoadAction::Load;
    }
    c.store_action = a.store == gpu::StoreOp::Store ? mtl::StoreAction::Store : mtl::StoreAction::DontCare;
    keep_.push_back(view->raw());
    drawable |= view->raw()->drawable;
  }
  {
    std::lock_guard lock(rec_->mutex);
    rec_->drawable |= drawable;
    raw_ = rec_->pass_buffer().render_command_encoder(md);
    if (!raw_) expected_object("a Metal render encoder");
  }
  swaps_ = SWAPS.load(std::memory_order_acquire);
}

MetalPass::~MetalPass() { end(); }

void MetalPass::end() {
  if (ended_) return;
  ended_ = true;
  raw_->end_encoding();
  std::lock_guard lock(rec_->mutex);
  for (auto& k : keep_) rec_->keep.push_back(std::move(k));
  keep_.clear();
  rec_->shared->recycle(std::move(keep_));
}

void MetalPass::set_pipeline(const std::shared_ptr<gpu::RenderPipeline>& pipeline) {
  auto* native = dynamic_cast<const RenderPipeline*>(pipeline.get());
  if (!native) expected_object("a Metal render pipeline");
  const auto& raw = native->raw();
  if (raw == pipeline_) return;
  raw_->set_render_pipeline_state(raw->state);
  raw_->set_cull_mode(raw->cull);
  raw_->set_front_facing_winding(raw->winding);
  raw_->set_triangle_fill_mode(raw->fill);
  if (!pipeline_ || pipeline_->layout != raw->layout) {
    dirty_ = filled(groups_);
    immediates_.assign(raw->layout->immediates, std::byte{0});
    immediates_dirty_ = true;
  }
  sizes_dirty_ = true;
  keep_.push_back(raw);
  pipeline_ = raw;
}

void MetalPass::set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                               std::span<const std::uint32_t> offsets) {
  if (set_slot(groups_, index, group, offsets, keep_)) dirty_[index] = true;
}

void MetalPass::set_immediates(std::uint32_t offset, std::span<const std::byte> data) {
  grow_immediates(immediates_, offset, data);
  immediates_dirty_ = true;
}

void MetalPass::set_index_buffer(const std::shared_ptr<gpu::Buffer>& buffer, gpu::IndexFormat format,
                                 std::uint64_t offset, std::uint64_t) {
  auto store = native_store(buffer);
  auto raw = store->current();
  keep_.push_back(raw);
  const bool wide = format == gpu::IndexFormat::Uint32;
  index_ = Index{std::move(store), std::move(raw), offset, wide ? 1u : 0u, wide ? 4u : 2u};
}

void MetalPass::set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                                  std::uint64_t) {
  if (slot >= 8) base::panic(fmt::format("vertex buffer slot {}; Metal's tables have room for 8", slot));
  std::erase_if(vertex_, [&](const Vertex& v) { return v.slot == slot; });
  if (!buffer) {
    raw_->set_vertex_buffer(nullptr, offset, VERTEX_BUFFER_TOP - slot);
    return;
  }
  auto store = native_store(buffer);
  auto raw = store->current();
  raw_->set_vertex_buffer(raw->raw, offset, VERTEX_BUFFER_TOP - slot);
  keep_.push_back(std::move(raw));
  vertex_.push_back({slot, std::move(store), offset});
}

void MetalPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  raw_->set_viewport({x, y, width, height, min_depth, max_depth});
}
void MetalPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  raw_->set_scissor_rect({x, y, width, height});
}
void MetalPass::set_blend_constant(const gpu::Color& c) {
  raw_->set_blend_color(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a));
}

bool MetalPass::flush() {
  const auto swaps = SWAPS.load(std::memory_order_acquire);
  if (swaps != swaps_) {
    swaps_ = swaps;
    dirty_ = filled(groups_);
    for (const auto& v : vertex_) {
      auto raw = v.store->current();
      raw_->set_vertex_buffer(raw->raw, v.offset, VERTEX_BUFFER_TOP - v.slot);
      keep_.push_back(std::move(raw));
    }
    if (index_) {
      index_->raw = index_->store->current();
      keep_.push_back(index_->raw);
    }
  }
  if (!pipeline_) return false;
  const auto& layout = *pipeline_->layout;
  RenderSink vertex_sink(*raw_, true), fragment_sink(*raw_, false);
  if (bind_dirty(dirty_, groups_, layout, [&](std::size_t g) {
        const auto& slot = groups_[g];
        bind_stage(slot, slot.group->stages[VERTEX], layout.bases[g][VERTEX], vertex_sink, keep_);
        bind_stage(slot, slot.group->stages[FRAGMENT], layout.bases[g][FRAGMENT], fragment_sink, keep_);
      }))
    sizes_dirty_ = true;
  if (sizes_dirty_) {
    sizes_dirty_ = false;
    for (std::size_t s : {VERTEX, FRAGMENT}) {
      const auto& map = layout.stages[s];
      if (!map.sizes || pipeline_->sized[s].empty()) continue;
      const auto words = size_words(pipeline_->sized[s], map, groups_);
      s == VERTEX ? raw_->set_vertex_bytes(word_bytes(words), *map.sizes)
                  : raw_->set_fragment_bytes(word_bytes(words), *map.sizes);
    }
  }
  if (immediates_dirty_) {
    immediates_dirty_ = false;
    if (!immediates_.empty()) {
      if (const auto& at = layout.stages[VERTEX].immediates) raw_->set_vertex_bytes(immediates_, *at);
      if (const auto& at = layout.stages[FRAGMENT].immediates) raw_->set_fragment_bytes(immediates_, *at);
    }
  }
  return true;
}

void MetalPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                     std::uint32_t first_instance) {
  if (vertex_count == 0 || instance_count == 0) return;
  if (!flush()) return;
  raw_->draw_primitives(pipeline_->primitive, first_vertex, vertex_count, instance_count, first_instance);
}

void MetalPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                             std::int32_t base_vertex, std::uint32_t first_instance) {
  if (index_count == 0 || instance_count == 0) return;
  if (!flush() || !index_) return;
  raw_->draw_indexed_primitives(pipeline_->primitive, index_count, index_->type, index_->raw->raw,
                                index_->offset + std::uint64_t(first_index) * index_->size, instance_count, base_vertex,
                                first_instance);
}

// ---- compute pass ----

MetalComputePass::MetalComputePass(std::shared_ptr<Rec> rec, const gpu::ComputePassDescriptor& d) : rec_(std::move(rec)) {
  mtl::ComputePassDescriptor md;
  {
    std::lock_guard lock(rec_->mutex);
    keep_ = rec_->shared->keep_list();
  }
  md.sample_buffer = samples(d.timestamp_writes, 1, keep_);
  {
    std::lock_guard lock(rec_->mutex);
    raw_ = rec_->pass_buffer().compute_command_encoder(md);
    if (!raw_) expected_object("a Metal compute encoder");
  }
  swaps_ = SWAPS.load(std::memory_order_acquire);
}

MetalComputePass::~MetalComputePass() { end(); }

void MetalComputePass::end() {
  if (ended_) return;
  ended_ = true;
  raw_->end_encoding();
  std::lock_guard lock(rec_->mutex);
  for (auto& k : keep_) rec_->keep.push_back(std::move(k));
  keep_.clear();
  rec_->shared->recycle(std::move(keep_));
}

void MetalComputePass::set_pipeline(const std::shared_ptr<gpu::ComputePipeline>& pipeline) {
  auto* native = dynamic_cast<const ComputePipeline*>(pipeline.get());
  if (!native) expected_object("a Metal compute pipeline");
  const auto& raw = native->raw();
  if (raw == pipeline_) return;
  if (!pipeline_ || pipeline_->layout != raw->layout) {
    dirty_ = filled(groups_);
    immediates_.assign(raw->layout->immediates, std::byte{0});
    immediates_dirty_ = true;
  }
  raw_->set_compute_pipeline_state(raw->state);
  for (std::size_t i = 0; i < raw->workgroup_memory.size(); ++i)
    raw_->set_threadgroup_memory_length(raw->workgroup_memory[i], i);
  sizes_dirty_ = true;
  keep_.push_back(raw);
  pipeline_ = raw;
}

void MetalComputePass::set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                                      std::span<const std::uint32_t> offsets) {
  if (set_slot(groups_, index, group, offsets, keep_)) dirty_[index] = true;
}

void MetalComputePass::set_immediates(std::uint32_t offset, std::span<const std::byte> data) {
  grow_immediates(immediates_, offset, data);
  immediates_dirty_ = true;
}

void MetalComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (x == 0 || y == 0 || z == 0) return;
  const auto swaps = SWAPS.load(std::memory_order_acquire);
  if (swaps != swaps_) {
    swaps_ = swaps;
    dirty_ = filled(groups_);
  }
  if (!pipeline_) return;
  const auto& layout = *pipeline_->layout;
  ComputeSink sink(*raw_);
  if (bind_dirty(dirty_, groups_, layout, [&](std::size_t g) {
        const auto& slot = groups_[g];
        bind_stage(slot, slot.group->stages[COMPUTE], layout.bases[g][COMPUTE], sink, keep_);
      }))
    sizes_dirty_ = true;
  const auto& map = layout.stages[COMPUTE];
  if (sizes_dirty_) {
    sizes_dirty_ = false;
    if (map.sizes && !pipeline_->sized.empty()) raw_->set_bytes(word_bytes(size_words(pipeline_->sized, map, groups_)), *map.sizes);
  }
  if (immediates_dirty_) {
    immediates_dirty_ = false;
    if (!immediates_.empty() && map.immediates) raw_->set_bytes(immediates_, *map.immediates);
  }
  raw_->dispatch_threadgroups({x, y, z}, {pipeline_->workgroup[0], pipeline_->workgroup[1], pipeline_->workgroup[2]});
}

}  // namespace veda_gpu::metal
