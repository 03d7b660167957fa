#include <veda_gpu/springs.hpp>

#include <base/panic.hpp>
#include <gpu/device.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veda_gpu::springs {

SpringTrack rest(float value) {
  SpringTrack t;
  t.goal = value;
  return t;
}

SpringNode still() { return {rest(0), rest(0), rest(1)}; }

std::array<float, 2> clock(double seconds) {
  const double whole = std::floor(seconds);
  return {static_cast<float>(whole), static_cast<float>(seconds - whole)};
}

SpringTrack released(const dovu_diradi::spring::Spring& spring, float from, float velocity, float to, double start,
                     float epsilon) {
  const float x0 = from - to;
  if (x0 == 0 && velocity == 0) return rest(to);
  const auto k = spring.coefficients(x0, velocity);
  SpringTrack t;
  t.goal = to;
  t.kind = k.kind;
  t.start = clock(start);
  t.duration = static_cast<float>(dovu_diradi::spring::settle_time(k, epsilon, 10.0 * epsilon));
  const auto& c = k.c;
  switch (k.kind) {
    case 1:  // x0, B, Kc, Ks; sigma, omega_d
      t.abcd = {c[0], c[1], c[2], c[3]};
      t.rates = {c[4], c[5]};
      break;
    case 2:  // x0, B, v0, -omega*B; omega
      t.abcd = {c[0], c[1], c[2], c[3]};
      t.rates = {c[4], 0};
      break;
    default:  // c1, c2, r1, r2
      t.abcd = {c[0], c[1], c[2], c[3]};
      break;
  }
  return t;
}

std::shared_ptr<gpu::BindGroupLayout> Bindings::layout(gpu::Device& device) {
  gpu::BindGroupLayoutDescriptor d;
  d.label = "spring properties";
  d.entries.push_back({0, gpu::shader_stage::VERTEX, gpu::BindingType::ReadOnlyStorageBuffer});
  d.entries.push_back({1, gpu::shader_stage::VERTEX, gpu::BindingType::ReadOnlyStorageBuffer});
  return device.create_bind_group_layout(d);
}

Bindings Bindings::make(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                        std::span<const SpringNode> nodes, std::span<const std::uint32_t> ids) {
  if (nodes.empty()) base::panic("assertion failed: !nodes.is_empty()");
  if (ids.empty()) base::panic("assertion failed: !ids.is_empty()");
  if (std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return id >= nodes.size(); }))
    base::panic("assertion failed: ids.iter().all(|&id| (id as usize) < nodes.len())");
  Bindings b;
  const auto filled = [&](const char* label, std::span<const std::byte> bytes, std::uint32_t usage) {
    auto buffer = device.create_buffer({label, bytes.size(), usage, true});
    std::memcpy(buffer->get_mapped_range(0, bytes.size()).data(), bytes.data(), bytes.size());
    buffer->unmap();
    return buffer;
  };
  b.nodes_ = filled("spring nodes", std::as_bytes(nodes), gpu::buffer_usage::STORAGE | gpu::buffer_usage::COPY_DST);
  b.ids_ = filled("spring ids", std::as_bytes(ids), gpu::buffer_usage::STORAGE);
  gpu::BindGroupDescriptor g;
  g.label = "spring properties";
  g.layout = layout;
  g.entries.push_back({0, b.nodes_, 0, 0, nullptr, nullptr});
  g.entries.push_back({1, b.ids_, 0, 0, nullptr, nullptr});
  b.group_ = device.create_bind_group(g);
  b.count_ = ids.size();
  for (const auto& n : nodes) {
    double at = 0;
    for (const SpringTrack* t : {&n.x, &n.y, &n.opacity})
      if (t->kind != 0) at = std::max(at, double{t->start[0]} + double{t->start[1]} + double{t->duration});
    b.settle_.push_back(at);
    b.latest_ = std::max(b.latest_, at);
  }
  return b;
}

}  // namespace veda_gpu::springs
