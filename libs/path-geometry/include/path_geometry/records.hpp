#pragma once
// path_geometry is the path library behind icons and glyph outlines: lines, quadratic, cubic
// and conic segments, flattening and bounds. It sits on base only.

namespace path_geometry {}  // namespace path_geometry
