#pragma once
// What the native backend adds to a device request, and which devices it serves.
#include <veda_gpu/records.hpp>

#include <gpu/records.hpp>

namespace gpu {
class Adapter;
class Device;
class ShaderModule;
}  // namespace gpu

namespace veda_gpu::metal {
// Whether the native backend is the current backend choice.
bool enabled();
// Whether a module made from a precompiled library has loaded on the native backend.
bool module_ready(const gpu::ShaderModule& module);
// The native device behind `device`; null for devices of other backends.
void* raw_device(const gpu::Device& device);
}  // namespace veda_gpu::metal

namespace veda_gpu::backend {
// Features the native backend offers without handing drawing to the stock path.
gpu::Features free_features(const gpu::Adapter& adapter);
// Whether the device's backend can serve these features.
bool serves(const gpu::Device& device, gpu::Features features);
}  // namespace veda_gpu::backend
