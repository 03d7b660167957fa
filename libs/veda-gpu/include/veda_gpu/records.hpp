#pragma once
// veda_gpu renders the framework's draw instances: pipelines, layer planning, uploads, blur,
// window corners and GPU health. It sits on veda_staging, zevo_zovi and platform, and on the
// GPU interface and BLAKE3 when they land.

namespace veda_gpu {}  // namespace veda_gpu
