// Draw order within a run of instance records.
#include <veda/render/batch.hpp>

#include <algorithm>
#include <cmath>

namespace veda::render::batch {

using instance::Instance;
using instance::Kind;

namespace {

// How far apart two edges computed with rounding must be to colour no common pixel: many
// times the rounding of the quad's arithmetic and of the viewport transform in a target of any
// size a device allows.
constexpr float TOLERANCE = 1.f / 64;

// Values that add without rounding in any order: on the sub-pixel grid of 1/256 and small
// enough that a sum of a few keeps every bit in a float.
bool on_grid(float v) {
  if (!(std::abs(v) < 16384.f)) return false;
  const float scaled = v * 256.f;
  return scaled == std::floor(scaled);
}

// A clip edge that far out is never the quad's edge on any target.
bool clip_exact(float v) { return on_grid(v) || std::abs(v) >= 524288.f; }

bool finite(const Quad& q) {
  for (const float v : {q.x0, q.y0, q.x1, q.y1})
    if (!(std::abs(v) < 1e30f)) return false;
  return true;
}

}  // namespace

Quad quad_of(const Instance& r) {
  const auto kind = r.kind();
  if (!kind || (*kind >= Kind::Layer && *kind != Kind::Dashed && *kind != Kind::StopSegment))
    return {.anywhere = true};
  // The vertex stage's steps, in the same float operations.
  float grow = std::max(r.params[2], 0.5f);
  switch (*kind) {
    case Kind::Shadow: grow = 1.f + 3.f * r.params[2]; break;
    case Kind::Glyph: grow = 0.f; break;
    case Kind::InsetShadow:
    case Kind::Stroke:
    case Kind::Triangle: grow = 1.f; break;
    case Kind::Image: grow = 0.5f; break;
    default: break;
  }
  float lx = r.rect[0] - grow, ly = r.rect[1] - grow;
  float hx = lx + (r.rect[2] + 2.f * grow), hy = ly + (r.rect[3] + 2.f * grow);
  bool exact = on_grid(grow);
  for (const float v : r.rect) exact = exact && on_grid(v);
  const bool band = (*kind == Kind::Rect || *kind == Kind::Shadow) && r.uv[2] < 0.f;
  if (band) {
    lx = std::max(lx, r.rect[0] + r.uv[0]);
    ly = std::max(ly, r.rect[1] + r.uv[1]);
    hx = std::max(std::min(hx, r.rect[0] + -r.uv[2]), lx);
    hy = std::max(std::min(hy, r.rect[1] + r.uv[3]), ly);
    for (const float v : r.uv) exact = exact && on_grid(v);
  }
  Quad q;
  if (*kind == Kind::Glyph && r.params[0] != 0.f) {
    // Turned about its centre: within the circle through its corners.
    const float cx = r.rect[0] + r.rect[2] * 0.5f, cy = r.rect[1] + r.rect[3] * 0.5f;
    const float reach = 0.5f * std::hypot(hx - lx, hy - ly) + TOLERANCE;
    q = {cx - reach, cy - reach, cx + reach, cy + reach, false, false};
  } else {
    const float cx0 = std::max(lx, r.clip[0] - 0.5f), cy0 = std::max(ly, r.clip[1] - 0.5f);
    q = {cx0, cy0, std::max(std::min(hx, r.clip[2] + 0.5f), cx0), std::max(std::min(hy, r.clip[3] + 0.5f), cy0),
         exact, false};
    for (const float v : r.clip) q.exact = q.exact && clip_exact(v);
  }
  if (!finite(q)) return {.anywhere = true};
  return q;
}

bool apart(const Quad& a, const Quad& b) {
  if (a.anywhere || b.anywhere) return false;
  const bool exact = a.exact && b.exact;
  // Without area it covers no pixel centre, when its edges are those the GPU computes.
  if (exact && (a.x1 <= a.x0 || a.y1 <= a.y0 || b.x1 <= b.x0 || b.y1 <= b.y0)) return true;
  const float m = exact ? 0.f : TOLERANCE;
  return a.x1 + m <= b.x0 || b.x1 + m <= a.x0 || a.y1 + m <= b.y0 || b.y1 + m <= a.y0;
}

void Planner::plan(std::span<const Quad> quads, std::span<const std::uint8_t> keys, std::uint8_t lead,
                   std::vector<std::uint32_t>& order) {
  const auto n = static_cast<std::uint32_t>(quads.size());
  order.clear();
  level_.assign(n, 0);
  seen_.assign(n, ~std::uint32_t{0});
  big_.clear();
  std::uint32_t top = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    const Quad& q = quads[j];
    std::uint32_t level = 0;
    const auto test = [&](std::uint32_t i) {
      if (seen_[i] == j) return;
      seen_[i] = j;
      if (!apart(quads[i], q)) level = std::max(level, level_[i] + (keys[i] != keys[j] ? 1u : 0u));
    };
    bool big = q.anywhere;
    std::int64_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    if (!big) {
      const auto cell = [](float v) { return static_cast<std::int64_t>(std::floor(std::clamp(v, -1e9f, 1e9f) / CELL)); };
      cx0 = cell(q.x0);
      cy0 = cell(q.y0);
      cx1 = cell(q.x1);
      cy1 = cell(q.y1);
      big = (cx1 - cx0 + 1) * (cy1 - cy0 + 1) > std::int64_t{BIG};
    }
    if (big) {
      // Tested against everything before it, and everything after tests against it.
      for (std::uint32_t i = 0; i < j; ++i) test(i);
      big_.push_back(j);
    } else {
      for (const auto i : big_) test(i);
      for (auto y = cy0; y <= cy1; ++y)
        for (auto x = cx0; x <= cx1; ++x) {
          auto& list = cells_[static_cast<std::uint32_t>(x & (CELLS - 1)) +
                              CELLS * static_cast<std::uint32_t>(y & (CELLS - 1))];
          for (const auto i : list) test(i);
          if (list.empty()) touched_.push_back(static_cast<std::uint32_t>(&list - cells_.data()));
          if (list.empty() || list.back() != j) list.push_back(j);
        }
    }
    level_[j] = level;
    top = std::max(top, level);
  }
  for (const auto c : touched_) cells_[c].clear();
  touched_.clear();
  // By level, then by key within a level, the key drawn last first.
  count_.assign(top + 2, 0);
  for (std::uint32_t j = 0; j < n; ++j) ++count_[level_[j] + 1];
  for (std::uint32_t l = 1; l < count_.size(); ++l) count_[l] += count_[l - 1];
  std::vector<std::uint32_t>& by_level = seen_;  // its stamps are spent
  for (std::uint32_t j = 0; j < n; ++j) by_level[count_[level_[j]]++] = j;
  std::uint8_t current = lead;
  std::uint32_t from = 0;
  for (std::uint32_t l = 0; l <= top; ++l) {
    const std::uint32_t to = count_[l];
    std::uint64_t present = 0;
    std::array<std::uint8_t, 64> keys_in{};
    std::uint32_t kinds = 0;
    if (current < 64) keys_in[kinds++] = current;
    for (std::uint32_t p = from; p < to; ++p) {
      const auto k = keys[by_level[p]];
      if (present >> k & 1) continue;
      present |= std::uint64_t{1} << k;
      if (k != current) keys_in[kinds++] = k;
    }
    for (std::uint32_t t = 0; t < kinds; ++t) {
      const auto k = keys_in[t];
      if (!(present >> k & 1)) continue;
      for (std::uint32_t p = from; p < to; ++p)
        if (keys[by_level[p]] == k) order.push_back(by_level[p]);
      current = k;
    }
    from = to;
  }
}

}  // namespace veda::render::batch
