#pragma once
// veda_staging stages data for the GPU: upload rings and staging buffers over the GPU
// interface, which joins it when it lands.

namespace veda_staging {}  // namespace veda_staging
