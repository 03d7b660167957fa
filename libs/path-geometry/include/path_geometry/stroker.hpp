#pragma once
// Outlines the stroke of a path: both sides offset by half the width with quadratic fits,
// joined, and capped or closed.
#include <cstdint>
#include <optional>
#include <path_geometry/path.hpp>

namespace path_geometry {

enum class StrokeCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class StrokeJoin : std::uint8_t { Miter = 0, MiterClip = 1, Round = 2, Bevel = 3 };

struct StrokeParams {
  float width = 1;        // the full width; positive and finite
  float miter_limit = 4;  // miter length over half-width beyond which a miter is cut
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
};

// The stroker's working state lives in its source; one call strokes one path.
class PathStroker {
 public:
  // resolution_scale is how many device pixels one path unit covers; curved offsets are
  // fitted to a quarter device pixel. The outline is in path units and holds no conics.
  std::optional<Path> stroke(const Path& path, const StrokeParams& params, float resolution_scale);
};

}  // namespace path_geometry
