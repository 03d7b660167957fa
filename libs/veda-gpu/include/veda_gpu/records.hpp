#pragma once
// veda_gpu renders the framework's draw instances: pipelines, layer planning, uploads, blur,
// window corners and GPU health. It sits on veda_staging, the GPU interface, zevo_zovi and
// platform, and on BLAKE3 when it lands.

namespace veda_gpu {}  // namespace veda_gpu
