// The native backend on the simulated Metal: a 16-byte write to a buffer the GPU is reading
// must cost a CPU copy of what the spare missed, with no GPU work, no wait and no allocation;
// a built-in library lookup allocates nothing of ours; a draw that sends four bind groups.
#include <veda_gpu/metal/builtin.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/pass.hpp>
#include <veda_gpu/metal/store.hpp>

#include <metal_bench_shaders.hpp>

#include <base/testing/alloc_count.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <platform/sim/metal.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

namespace sim = platform::sim::metal;
namespace metal = veda_gpu::metal;

gpu::BufferDescriptor of_size(std::uint64_t size) {
  gpu::BufferDescriptor d;
  d.size = size;
  return d;
}

void BM_BusyBufferWrite(benchmark::State& state) {
  sim::install();
  {
    auto adapter = *metal::instance()->request_adapter({});
    auto device = *adapter->request_device({});
    auto queue = device->queue();
    auto buffer = device->create_buffer(of_size(65536));
    auto& store = *static_cast<metal::MetalBuffer&>(*buffer).store();
    auto& metal_device = *metal::metal_device(*device);
    std::array<std::byte, 16> bytes{};
    // The GPU reads the current storage of the last frame; the one before is done.
    auto reading = store.current();
    queue->write_buffer(*buffer, 0, bytes);
    reading = store.current();
    queue->write_buffer(*buffer, 0, bytes);
    reading = store.current();
    const auto logged = sim::command_log(metal_device).size();
    const auto swaps = store.swaps();
    const auto copied = store.copied();
    const auto allocations = test_alloc::count();
    for (auto _ : state) {
      bytes[0] = static_cast<std::byte>(state.iterations());
      queue->write_buffer(*buffer, 0, bytes);
      reading = store.current();
      benchmark::DoNotOptimize(reading);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["swaps_per_write"] = static_cast<double>(store.swaps() - swaps) / n;
    const auto per_write = benchmark::Counter::kAvgIterations;
    state.counters["copied_bytes"] = benchmark::Counter(static_cast<double>(store.copied() - copied), per_write);
    state.counters["gpu_commands"] =
        benchmark::Counter(static_cast<double>(sim::command_log(metal_device).size() - logged), per_write);
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(test_alloc::count() - allocations), per_write);
  }
  sim::uninstall();
}
BENCHMARK(BM_BusyBufferWrite);

void BM_IdleBufferWrite(benchmark::State& state) {
  sim::install();
  {
    auto adapter = *metal::instance()->request_adapter({});
    auto device = *adapter->request_device({});
    auto queue = device->queue();
    auto buffer = device->create_buffer(of_size(65536));
    std::array<std::byte, 16> bytes{};
    const auto allocations = test_alloc::count();
    for (auto _ : state) {
      bytes[0] = static_cast<std::byte>(state.iterations());
      queue->write_buffer(*buffer, 0, bytes);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(test_alloc::count() - allocations), benchmark::Counter::kAvgIterations);
  }
  sim::uninstall();
}
BENCHMARK(BM_IdleBufferWrite);

struct Native {
  Native() {
    sim::install();
    auto adapter = *metal::instance()->request_adapter({});
    device = *adapter->request_device({});
    queue = device->queue();
  }
  ~Native() {
    queue.reset();
    device.reset();
    sim::uninstall();
  }
  metal::Shared& shared() const { return *static_cast<metal::MetalDevice&>(*device).shared(); }
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};

// A hit answers the row's function; `own_allocations` leaves out the simulated Metal's making
// of the function object, which the real system does on its side.
void BM_BuiltinFindHit(benchmark::State& state) {
  Native native;
  const auto rows = metal::builtin::rows();
  if (rows.empty()) {
    state.SkipWithError("the built-in index is empty");
    return;
  }
  const auto key = rows[rows.size() / 2].key;
  if (!metal::builtin::find(native.shared(), key)) {
    state.SkipWithError("the built-in library does not serve its own row");
    return;
  }
  const auto& library = *native.shared().builtin;
  const std::string name(rows[rows.size() / 2].function);
  auto before = test_alloc::count();
  benchmark::DoNotOptimize(library.new_function_with_name(name));
  const auto per_function = test_alloc::count() - before;
  before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(metal::builtin::find(native.shared(), key));
  const double n = static_cast<double>(state.iterations());
  const auto all = static_cast<double>(test_alloc::count() - before);
  state.counters["allocations"] = all / n;
  state.counters["own_allocations"] = all / n - static_cast<double>(per_function);
}
BENCHMARK(BM_BuiltinFindHit);

void BM_BuiltinFindMiss(benchmark::State& state) {
  Native native;
  const std::string key = "k" + std::string(32, 'f');
  const auto before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(metal::builtin::find(native.shared(), key));
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(test_alloc::count() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuiltinFindMiss);

gpu::ShaderUnit unit(std::string_view file) {
  const auto* s = metal_bench_shaders::find(file);
  return {s->stage, std::string(s->entry), s->words, s->glsl};
}

// A pipeline over four groups of one uniform buffer each (both stages), two bind groups per
// slot to alternate between, and a pass into a small target.
struct FourGroups {
  static constexpr std::uint32_t DRAWS_PER_PASS = 512;

  FourGroups() {
    gpu::ShaderModuleDescriptor md;
    md.label = "groups";
    md.units = {unit("groups.vert"), unit("groups.frag")};
    auto module = native.device->create_shader_module(md);
    gpu::BindGroupLayoutEntry e;
    e.binding = 0;
    e.visibility = gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT;
    e.type = gpu::BindingType::UniformBuffer;
    auto group_layout = native.device->create_bind_group_layout({"group", {e}});
    auto layout = native.device->create_pipeline_layout({"groups", {group_layout, group_layout, group_layout, group_layout}, 0});
    gpu::RenderPipelineDescriptor d;
    d.layout = layout;
    d.vertex = {module, "vs", {}, {}};
    gpu::FragmentState fragment;
    fragment.module = module;
    fragment.entry_point = "fs";
    gpu::ColorTargetState colour;
    colour.format = gpu::TextureFormat::Bgra8Unorm;
    fragment.targets = {colour};
    d.fragment = fragment;
    pipeline = native.device->create_render_pipeline(d);
    for (auto& pair : groups)
      for (auto& group : pair) {
        gpu::BufferDescriptor bd;
        bd.size = 256;
        bd.usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST;
        gpu::BindGroupEntry be;
        be.binding = 0;
        be.buffer = native.device->create_buffer(bd);
        group = native.device->create_bind_group({"", group_layout, {be}});
      }
    gpu::TextureDescriptor td;
    td.width = 8;
    td.height = 8;
    td.format = gpu::TextureFormat::Bgra8Unorm;
    td.usage = gpu::texture_usage::RENDER_ATTACHMENT;
    target = native.device->create_texture(td)->create_view({});
  }

  void begin() {
    encoder = native.device->create_command_encoder({});
    gpu::RenderPassDescriptor pd;
    gpu::RenderPassColorAttachment attachment;
    attachment.view = target;
    attachment.load = gpu::LoadOp::Clear;
    pd.color_attachments = {attachment};
    pass = encoder->begin_render_pass(pd);
    pass->set_pipeline(pipeline);
    for (std::uint32_t g = 0; g < 4; ++g) pass->set_bind_group(g, groups[g][0]);
    pass->draw(3);
  }
  // Ends the pass and drops what it logged and kept, so a long run stays small.
  void end() {
    pass->end();
    pass.reset();
    native.queue->submit({encoder->finish()});
    native.device->poll({true, std::nullopt, std::nullopt});
    sim::take_command_log(*metal::metal_device(*native.device));
  }

  Native native;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::array<std::array<std::shared_ptr<gpu::BindGroup>, 2>, 4> groups;
  std::shared_ptr<gpu::TextureView> target;
  std::shared_ptr<gpu::CommandEncoder> encoder;
  std::unique_ptr<gpu::RenderPass> pass;
};

// Each draw follows a change of all four groups: its flush binds four groups in both stages.
// The simulated encoder formats a log line per call, so the figure is an upper bound; the
// draw with nothing changed beside it is the floor of that encoder.
void draws(benchmark::State& state, bool change) {
  FourGroups scene;
  scene.begin();
  std::uint32_t in_pass = 0;
  std::size_t parity = 1;
  for (auto _ : state) {
    if (change) {
      for (std::uint32_t g = 0; g < 4; ++g) scene.pass->set_bind_group(g, scene.groups[g][parity]);
      parity ^= 1;
    }
    scene.pass->draw(3);
    if (++in_pass == FourGroups::DRAWS_PER_PASS) {
      state.PauseTiming();
      scene.end();
      scene.begin();
      in_pass = 0;
      state.ResumeTiming();
    }
  }
  scene.end();
}

void BM_FlushFourGroups(benchmark::State& state) { draws(state, true); }
BENCHMARK(BM_FlushFourGroups);

void BM_DrawNothingChanged(benchmark::State& state) { draws(state, false); }
BENCHMARK(BM_DrawNothingChanged);

}  // namespace

BENCHMARK_MAIN();
