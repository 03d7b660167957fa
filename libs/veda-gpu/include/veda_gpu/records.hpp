#pragma once
// veda_gpu is the framework's own GPU backend: the WebGPU device model on the Metal interface
// (veda_gpu/metal/), the choice between it and the stock path, and the adapter pick. It sits
// on veda_staging, the GPU interface, zevo_zovi, platform (Metal, simulated on Linux) and BLAKE3.

namespace veda_gpu {}  // namespace veda_gpu
