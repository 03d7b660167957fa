#pragma once
// Which backend draws a surface: the native Metal backend or the stock path, why, and which
// devices, adapters and queues belong to the native one.
#include <veda_gpu/records.hpp>

#include <gpu/records.hpp>

#include <cstdint>
#include <string>

namespace gpu {
class Adapter;
class Device;
class Queue;
class ShaderModule;
}  // namespace gpu

namespace veda_gpu {

enum class GpuBackend : std::uint8_t { Metal, Stock };

// Whether the queue is the native backend's.
bool native(const gpu::Queue& queue);

}  // namespace veda_gpu

namespace veda_gpu::metal {
// Whether new surfaces draw with the native backend: it is the backend choice and the system
// has a Metal device.
bool enabled();
// Whether a module made from a precompiled library has loaded on the native backend.
bool module_ready(const gpu::ShaderModule& module);
// The native device's Metal device (a platform::metal::Device*); null for devices of other backends.
void* raw_device(const gpu::Device& device);
}  // namespace veda_gpu::metal

namespace veda_gpu::backend {
// The backend new surfaces should use: VEDA_GPU_BACKEND, then the app's choice, then native.
GpuBackend current();
// Records the app builder's choice (App::gpu_backend) in the process-wide byte.
void choose(GpuBackend backend);
// Writes the byte as it is; values other than 1 and 2 count as nothing chosen.
void set_app_byte(std::uint8_t byte);
// The process-wide byte: 0 nothing chosen, 1 the stock path, 2 the native backend.
std::uint8_t app_choice();
// True when the features force the stock path although nothing chose a backend; then the
// missing features are recorded and the hand-over line printed once.
bool stock_path_for(gpu::Features features);
// Features the native backend offers without handing drawing to the stock path.
gpu::Features free_features(const gpu::Adapter& adapter);
// Whether the device's backend can serve these features.
bool serves(const gpu::Device& device, gpu::Features features);
// One line: the backend, the adapter and the reason.
std::string describe(const gpu::Device& device);
}  // namespace veda_gpu::backend
