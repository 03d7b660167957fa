// The native backend on the simulated Metal: a 16-byte write to a buffer the GPU is reading
// must cost a CPU copy of what the spare missed, with no GPU work, no wait and no allocation.
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/testing/alloc_count.hpp>
#include <gpu/device.hpp>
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

}  // namespace

BENCHMARK_MAIN();
