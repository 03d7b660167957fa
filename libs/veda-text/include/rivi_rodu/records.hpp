#pragma once
// rivi_rodu is the text system: fonts and fallback, spans and their layout keys, shaping,
// line breaking, paragraph caches, measurement, run layouts, decorations and icons. It sits
// on zevo_zovi, rizo_zozod, path_geometry, typeset and platform; shaped layouts are the
// typeset library's. This header holds the small records its modules share.
#include <cstdint>
#include <memory>

namespace typeset {
class Layout;
}

namespace rivi_rodu {

// A byte range of a source text; start >= end is empty.
struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// A shaped layout over `Ink` brushes. Shared layouts are immutable: one is changed in place
// only while its holder has the sole reference, otherwise it is copied first.
using SharedLayout = std::shared_ptr<typeset::Layout>;

}  // namespace rivi_rodu
