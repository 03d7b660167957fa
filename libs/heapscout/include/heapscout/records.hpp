#pragma once
// heapscout is heap accounting for developer tooling: counts and sizes of live allocations.
// It sits on base only.

namespace heapscout {}  // namespace heapscout
