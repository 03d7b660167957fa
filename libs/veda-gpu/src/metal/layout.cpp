#include <veda_gpu/metal/layout.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace veda_gpu::metal {

namespace {

constexpr gpu::ShaderStage ORDER[STAGES] = {gpu::ShaderStage::Vertex, gpu::ShaderStage::Fragment,
                                            gpu::ShaderStage::Compute};
constexpr std::uint32_t BIT[STAGES] = {1, 2, 4};

// Indices a stage's bind groups may take: the vertex stage leaves the top ones to vertex buffers.
constexpr std::uint32_t BUFFER_ROOM[STAGES] = {VERTEX_BUFFER_TOP + 1 - 8, VERTEX_BUFFER_TOP + 1, VERTEX_BUFFER_TOP + 1};
constexpr std::uint32_t TEXTURE_ROOM = 128, SAMPLER_ROOM = 16;

struct Counter {
  std::uint32_t buffers = 0, textures = 0, samplers = 0;
  Counts counts() const {
    return {static_cast<std::uint8_t>(buffers), static_cast<std::uint8_t>(textures), static_cast<std::uint8_t>(samplers)};
  }
};

void check_room(std::size_t stage, const Counter& c) {
  if (c.buffers > BUFFER_ROOM[stage] || c.textures > TEXTURE_ROOM || c.samplers > SAMPLER_ROOM)
    base::panic(fmt::format("a pipeline layout whose {} stage needs {} buffers, {} textures and {} samplers; Metal "
                            "has room for {}, {} and {}",
                            shader::stage_name(ORDER[stage]), c.buffers, c.textures, c.samplers, BUFFER_ROOM[stage],
                            TEXTURE_ROOM, SAMPLER_ROOM));
}

bool is_buffer(gpu::BindingType t) {
  return t == gpu::BindingType::UniformBuffer || t == gpu::BindingType::StorageBuffer ||
         t == gpu::BindingType::ReadOnlyStorageBuffer;
}
bool is_storage(gpu::BindingType t) {
  return t == gpu::BindingType::StorageBuffer || t == gpu::BindingType::ReadOnlyStorageBuffer;
}

}  // namespace

BindGroupLayout::BindGroupLayout(std::vector<gpu::BindGroupLayoutEntry> entries) {
  std::ranges::stable_sort(entries, {}, &gpu::BindGroupLayoutEntry::binding);
  // Two entries of one number would take two indices and leave the second's resource
  // unreachable by the shader.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].binding == entries[i - 1].binding)
      base::panic(fmt::format("a bind group layout with binding {} twice", entries[i].binding));
  entries_ = std::make_shared<const std::vector<gpu::BindGroupLayoutEntry>>(std::move(entries));
}

std::shared_ptr<const LayoutRaw> LayoutRaw::from_groups(const std::vector<std::shared_ptr<const BindGroupLayout>>& groups,
                                                        std::uint32_t immediates) {
  auto raw = std::make_shared<LayoutRaw>();
  std::array<Counter, STAGES> counters{};
  std::array<bool, STAGES> storage{};
  for (std::size_t s = 0; s < STAGES; ++s) {
    counters[s].buffers = immediates ? 1 : 0;
    if (immediates) raw->stages[s].immediates = 0;
  }
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    auto& bases = raw->bases.emplace_back();
    for (std::size_t s = 0; s < STAGES; ++s) bases[s] = counters[s].counts();
    const auto& layout = groups[g];
    raw->groups.push_back(layout ? layout->entries()
                                 : std::make_shared<const std::vector<gpu::BindGroupLayoutEntry>>());
    if (!layout) continue;
    for (const auto& e : *layout->entries())
      for (std::size_t s = 0; s < STAGES; ++s) {
        if (!(e.visibility & BIT[s])) continue;
        auto& c = counters[s];
        BindTarget t;
        if (is_buffer(e.type)) {
          t.buffer = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.buffers++, 255));
          t.is_mutable = e.type == gpu::BindingType::StorageBuffer;
          storage[s] |= is_storage(e.type);
        } else if (e.type == gpu::BindingType::Sampler) {
          t.sampler = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.samplers++, 255));
        } else {
          t.texture = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.textures++, 255));
        }
        raw->stages[s].bindings[{g, e.binding}] = t;
      }
  }
  for (std::size_t s = 0; s < STAGES; ++s) {
    if (storage[s]) raw->stages[s].sizes = static_cast<std::uint8_t>(std::min<std::uint32_t>(counters[s].buffers++, 255));
    check_room(s, counters[s]);
  }
  raw->immediates = immediates;
  return raw;
}

std::shared_ptr<BindGroupLayout> LayoutRaw::group(std::uint32_t index) const {
  if (index >= groups.size()) base::panic(fmt::format("no bind group {} in the pipeline's layout", index));
  return std::make_shared<BindGroupLayout>(groups[index]);
}

GroupRaw::~GroupRaw() {
  if (live) live->fetch_sub(1, std::memory_order_relaxed);
}

BindGroup::BindGroup(const gpu::BindGroupDescriptor& d, Live live) : label_(d.label) {
  auto* layout = dynamic_cast<const BindGroupLayout*>(d.layout.get());
  if (!layout) expected_object("a Metal bind group layout");
  auto raw = std::make_shared<GroupRaw>();
  std::array<Counter, STAGES> counters{};
  std::uint32_t dynamic = 0;
  for (const auto& e : *layout->entries()) {
    auto found = std::ranges::find(d.entries, e.binding, &gpu::BindGroupEntry::binding);
    if (found == d.entries.end()) base::panic("a bind group entry for every layout entry");
    const auto& entry = *found;
    std::optional<std::uint32_t> position;
    std::shared_ptr<Store> store;
    std::uint64_t size = 0;
    if (is_buffer(e.type)) {
      if (!entry.buffer) expected_object("a Metal buffer");
      auto* buffer = dynamic_cast<const MetalBuffer*>(entry.buffer.get());
      if (!buffer) expected_object("a Metal buffer");
      if (entry.offset > buffer->size() || entry.size > buffer->size() - entry.offset)
        base::panic(fmt::format("a bind group entry of binding {} at {} + {} bytes past the end of a buffer of {} bytes",
                                e.binding, entry.offset, entry.size, buffer->size()));
      size = entry.size ? entry.size : buffer->size() - entry.offset;
      if (e.has_dynamic_offset) position = dynamic++;
      if (is_storage(e.type))
        raw->sizes.emplace_back(e.binding, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)));
      store = buffer->store();
      if (e.type == gpu::BindingType::StorageBuffer) store->pin();
    }
    for (std::size_t s = 0; s < STAGES; ++s) {
      if (!(e.visibility & BIT[s])) continue;
      auto& c = counters[s];
      auto& binds = raw->stages[s];
      if (is_buffer(e.type)) {
        binds.buffers.push_back({static_cast<std::uint8_t>(c.buffers++), store, entry.offset, size, position});
      } else if (e.type == gpu::BindingType::Sampler) {
        auto* sampler = dynamic_cast<const MetalSampler*>(entry.sampler.get());
        if (!sampler) expected_object("a Metal sampler");
        binds.samplers.emplace_back(static_cast<std::uint8_t>(c.samplers++), sampler->raw()->raw);
      } else {
        auto* view = dynamic_cast<const MetalView*>(entry.texture_view.get());
        if (!view) expected_object("a Metal texture view");
        binds.textures.emplace_back(static_cast<std::uint8_t>(c.textures++), view->raw()->raw);
        if (view->raw()->owner) raw->owners.push_back(view->raw()->owner);
        raw->owners.push_back(view->raw());
      }
    }
  }
  raw->dynamic_count = dynamic;
  raw->live = std::move(live);
  if (raw->live) raw->live->fetch_add(1, std::memory_order_relaxed);
  raw_ = std::move(raw);
}

namespace derive {

std::shared_ptr<const LayoutRaw> layout(std::string_view label, const std::vector<Use>& uses) {
  std::map<std::uint32_t, std::map<std::uint32_t, gpu::BindGroupLayoutEntry>> groups;
  std::uint32_t immediates = 0;
  for (const auto& use : uses) {
    auto* module = dynamic_cast<const ShaderModule*>(use.module.get());
    if (!module || !module->ir())
      refuse(fmt::format("{}: a layout derived from a precompiled library's entry points", label));
    auto declared = shader::declarations(*module->ir(), use.entry_point, use.stage);
    if (!declared) {
      if (declared.error().starts_with("a binding of type")) refuse(fmt::format("{}: {}", label, declared.error()));
      base::panic(fmt::format("{}: {}", label, declared.error()));
    }
    const std::uint32_t bit = BIT[static_cast<std::size_t>(use.stage)];
    immediates = std::max(immediates, declared->immediates);
    for (const auto& b : declared->bindings) {
      gpu::BindGroupLayoutEntry e;
      e.binding = b.binding;
      e.visibility = bit;
      switch (b.kind) {
        case shader::Declared::Kind::Uniform: e.type = gpu::BindingType::UniformBuffer; break;
        case shader::Declared::Kind::Storage: e.type = gpu::BindingType::StorageBuffer; break;
        case shader::Declared::Kind::ReadOnlyStorage: e.type = gpu::BindingType::ReadOnlyStorageBuffer; break;
        case shader::Declared::Kind::Texture:
          e.type = gpu::BindingType::Texture;
          e.sample_type = b.sample_type;
          break;
        case shader::Declared::Kind::Sampler:
          e.type = gpu::BindingType::Sampler;
          e.filtering_sampler = !b.comparison;
          break;
      }
      auto [at, fresh] = groups[b.group].try_emplace(b.binding, e);
      if (!fresh) at->second.visibility |= bit;
    }
  }
  const std::uint32_t count = groups.empty() ? 0 : groups.rbegin()->first + 1;
  std::vector<std::shared_ptr<const BindGroupLayout>> layouts;
  for (std::uint32_t g = 0; g < count; ++g) {
    std::vector<gpu::BindGroupLayoutEntry> entries;
    if (auto it = groups.find(g); it != groups.end())
      for (const auto& [_, e] : it->second) entries.push_back(e);
    layouts.push_back(std::make_shared<BindGroupLayout>(std::move(entries)));
  }
  return LayoutRaw::from_groups(layouts, immediates);
}

}  // namespace derive

}  // namespace veda_gpu::metal
