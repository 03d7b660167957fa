#pragma once
// veda_staging carries the framework's uploads to the GPU: a belt of mapped staging chunks
// whose writes are recorded as copies into a command encoder, a buffer that grows by powers of
// two, and the read-back of a texture region. It sits on the GPU interface and base.

namespace veda_staging {}  // namespace veda_staging
