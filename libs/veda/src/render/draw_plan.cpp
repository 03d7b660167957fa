// How the renderer's frame draws, planned before its passes: the records ordered into runs
// of one pipeline, and the shadows and backdrops whose middles an opaque box covers.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <cmath>

#include <gpu/device.hpp>
#include <veda/render/batch.hpp>
#include <veda/render/shaders.hpp>

#include "render/frame_records.hpp"

namespace veda::render {

namespace {

// Below this many pipeline changes in list order the list draws as it is.
constexpr std::size_t ORDER_FROM_RUNS = 8;

}  // namespace

bool Renderer::plan_window(std::uint32_t from, std::uint32_t to) {
  auto& o = ordered_;
  o.quads.clear();
  o.window_keys.clear();
  std::array<Ordered::Key, 64> table;
  std::size_t used = 0;
  for (std::uint32_t i = from; i < to; ++i) {
    std::size_t k = 0;
    while (k < used && !(table[k] == o.keys[i])) ++k;
    if (k == used) {
      if (used == table.size()) return false;
      table[used++] = o.keys[i];
    }
    o.window_keys.push_back(static_cast<std::uint8_t>(k));
    o.quads.push_back(batch::quad_of(shadow_[i]));
  }
  o.planner->plan(o.quads, o.window_keys, 255, o.plan);
  for (std::uint32_t p = 0; p < o.plan.size(); ++p) {
    o.order[from + p] = from + o.plan[p];
    o.placed[from + o.plan[p]] = from + p;
  }
  return true;
}

// A record's quad or key that changed plans its window again; a change of colour alone is
// written at the record's place in the ordered list. What moves a window's bounds (the count,
// a scope, effect or covered shadow) plans the whole list again.
void Renderer::plan_order(gpu::Device& device) {
  auto& o = ordered_;
  const auto n = draw_count_;
  const bool tables = std::exchange(o.tables, false);
  const bool wanted = reorder_ && vertex_entry_ == "vs" && pin_runs_.size() >= ORDER_FROM_RUNS && n <= shadow_.size();
  // While every kind draws with the uber pipeline there is nothing to group. The frame's draw
  // asks for the same pinned pipelines.
  bool pinned = false;
  std::array<bool, shaders::PINNED_COUNT> asked{};  // runs never draw a layer composite
  for (auto r = pin_runs_.begin(); r != pin_runs_.end() && !pinned && wanted; ++r) {
    if (r->pin < 0 || asked[static_cast<std::size_t>(r->pin)]) continue;
    asked[static_cast<std::size_t>(r->pin)] = true;
    pinned = pinned_for(format_, static_cast<std::size_t>(r->pin)) != nullptr;
  }
  if (!wanted || !pinned) {
    o.valid = false;
    o.patches.clear();
    o.moved.clear();
    return;
  }
  if (!o.buffer)
    o.buffer.emplace(device, "ordered instances", gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST,
                     sizeof(Instance), 256, 0);
  if (o.buffer->capacity() < n) {
    o.buffer->grow(device, n);
    o.stale = true;
  }
  bool same_covered = o.covered.size() == covered_.size();
  for (std::size_t c = 0; c < covered_.size() && same_covered; ++c) same_covered = o.covered[c] == covered_[c].index;
  const bool whole = !o.valid || o.stale || !same_covered || o.order.size() != n;
  // Each record's key, from the runs.
  std::vector<std::uint32_t> changed;
  if (whole || tables) {
    o.keys.resize(n);
    auto run = runs_.begin();
    auto pr = pin_runs_.begin();
    for (std::uint32_t i = 0; i < n; ++i) {
      while (run != runs_.end() && run->end <= i) ++run;
      while (pr != pin_runs_.end() && pr->end <= i) ++pr;
      const Ordered::Key key{pr != pin_runs_.end() ? pr->pin : std::int8_t{-1}, run != runs_.end() && run->page,
                             run != runs_.end() ? run->index : 0};
      if (!whole && !(o.keys[i] == key)) changed.push_back(i);
      o.keys[i] = key;
    }
  }
  if (!o.planner) o.planner = std::make_shared<batch::Planner>();
  const auto write = [&](std::uint32_t first, std::uint32_t last) {
    o.scratch.resize(last - first);
    for (std::uint32_t p = first; p < last; ++p) o.scratch[p - first] = shadow_[o.order[p]];
    for (std::uint32_t at = first; at < last; at += UPLOAD_PIECE) {
      const std::uint32_t m = std::min(UPLOAD_PIECE, last - at);
      staging_->write_buffer(o.buffer->buffer(), std::uint64_t{at} * sizeof(Instance),
                             bytes_of(std::span<const Instance>(o.scratch).subspan(at - first, m)));
    }
  };
  bool whole_again = whole;
  std::vector<std::uint32_t> dirty;  // windows planned again
  if (!whole) {
    changed.insert(changed.end(), o.moved.begin(), o.moved.end());
    for (const auto i : changed) {
      if (i >= n) continue;
      const auto w = static_cast<std::uint32_t>(std::upper_bound(o.windows.begin(), o.windows.end(), i) - o.windows.begin() - 1);
      dirty.push_back(w);
    }
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    for (const auto w : dirty) {
      const auto first = o.windows[w], last = o.windows[w + 1];
      if (!plan_window(first, last)) {
        whole_again = true;
        break;
      }
      write(first, last);
    }
  }
  o.moved.clear();
  if (whole_again) {
    o.covered.clear();
    for (const auto& c : covered_) o.covered.push_back(c.index);
    o.order.resize(n);
    o.placed.resize(n);
    o.breaks.assign(n + 1, 0);
    o.windows.clear();
    auto covered = o.covered.begin();
    std::uint32_t from = 0;
    std::size_t keys_in = 0;
    std::array<Ordered::Key, 64> seen;
    const auto close = [&](std::uint32_t to) {
      if (to > from) {
        plan_window(from, to);
        o.windows.push_back(from);
      }
      o.breaks[to] = 1;
      from = to;
      keys_in = 0;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
      while (covered != o.covered.end() && *covered < i) ++covered;
      // Scopes, effects and backdrops stay where they are, and so do shadows drawn around a
      // covered middle; a window's records stay within it.
      const bool fixed = batch::quad_of(shadow_[i]).anywhere || (covered != o.covered.end() && *covered == i);
      if (fixed || i - from == batch::WINDOW) close(i);
      std::size_t k = 0;
      while (k < keys_in && !(seen[k] == o.keys[i])) ++k;
      if (k == keys_in) {
        if (keys_in == seen.size()) close(i);
        seen[keys_in++] = o.keys[i];
      }
      if (fixed) close(i + 1);
    }
    close(n);
    o.breaks[0] = 1;
    o.windows.push_back(n);
    write(0, n);
  }
  // Spans end at window bounds, so a window planned again replaces its own.
  const auto spans_of = [&](std::uint32_t w, std::vector<Ordered::Span>& out) {
    for (std::uint32_t p = o.windows[w]; p < o.windows[w + 1]; ++p) {
      const auto& key = o.keys[o.order[p]];
      if (out.size() > 0 && out.back().key == key && out.back().end == p && out.back().first >= o.windows[w])
        ++out.back().end;
      else
        out.push_back({p, p + 1, key});
    }
  };
  if (whole_again) {
    o.spans.clear();
    for (std::uint32_t w = 0; w + 1 < o.windows.size(); ++w) spans_of(w, o.spans);
  } else {
    std::vector<Ordered::Span> fresh;
    for (const auto w : dirty) {
      fresh.clear();
      spans_of(w, fresh);
      const auto by_first = [](const Ordered::Span& sp, std::uint32_t at) { return sp.first < at; };
      const auto a = std::lower_bound(o.spans.begin(), o.spans.end(), o.windows[w], by_first);
      const auto b = std::lower_bound(a, o.spans.end(), o.windows[w + 1], by_first);
      o.spans.insert(o.spans.erase(a, b), fresh.begin(), fresh.end());
    }
  }
  // Records apart in the list may sit side by side in the ordered one: written one by one,
  // but for those in a window written again above.
  const auto rewritten = [&](std::uint32_t at) {
    return std::ranges::any_of(dirty, [&](std::uint32_t w) { return at >= o.windows[w] && at < o.windows[w + 1]; });
  };
  if (!whole_again)
    for (const auto& [first, last] : o.patches)
      for (std::uint32_t i = first; i < last && i < n; ++i)
        if (!rewritten(o.placed[i]))
          staging_->write_buffer(o.buffer->buffer(), std::uint64_t{o.placed[i]} * sizeof(Instance),
                                 bytes_of(std::span(shadow_).subspan(i, 1)));
  o.patches.clear();
  o.valid = true;
  o.stale = false;
}

namespace {

// Below this many pixels a covered middle is not worth the extra draws.
constexpr float COVERED_AT_LEAST = 1024;
// A box this large (a window's backdrop, a card under its controls) looks this many records
// ahead for the opaque box over its middle; a shadow looks only at the few records after it.
constexpr float BACKDROP_AT_LEAST = 4096;
constexpr std::uint32_t BACKDROP_LOOKAHEAD = 256;
constexpr std::uint32_t SHADOW_LOOKAHEAD = 4;

// Where a box is its fill alone times its clip's ramps: far enough inside its edge, border and
// corners (a continuous curve reaches farthest) and inside its clip's corners; none when that
// leaves too few pixels to repay the extra draws. With `bands`, the larger of the two bands
// through the middle: past a corner's reach along an edge only that edge is near, so a pill,
// whose corners meet, still covers the band between them. A circular corner reaches its radius.
std::optional<std::array<float, 4>> fill_alone(const Instance& r, bool bands) {
  float radius = 0;
  bool continuous = false;
  for (const float v : r.radii) {
    radius = std::max(radius, std::abs(v));
    continuous = continuous || v < 0;
  }
  float ring = std::max(r.params[0], 0.f);
  if (ring > 0)
    for (const float v : r.uv) ring = std::max(ring, v);
  const float edge = ring + std::max(r.params[2], 0.5f) + 1;
  const float corner = edge + radius * (bands && !continuous ? 1.f : instance::CONTINUOUS_REACH);
  const float clip_in = instance::largest_clip_radius(r.fade[3]) * instance::CONTINUOUS_REACH + 1;
  const auto inside = [&](float in_x, float in_y) {
    return std::array<float, 4>{std::max(r.rect[0] + in_x, r.clip[0] + clip_in),
                                std::max(r.rect[1] + in_y, r.clip[1] + clip_in),
                                std::min(r.rect[0] + r.rect[2] - in_x, r.clip[2] - clip_in),
                                std::min(r.rect[1] + r.rect[3] - in_y, r.clip[3] - clip_in)};
  };
  const auto pixels = [](const std::array<float, 4>& a) {
    const float w = a[2] - a[0], h = a[3] - a[1];
    return w > 0 && h > 0 ? w * h : 0.f;
  };
  auto area = inside(corner, corner);
  if (bands) {
    const auto wide = inside(edge, corner), tall = inside(corner, edge);
    area = pixels(wide) >= pixels(tall) ? wide : tall;
  }
  if (const float a = pixels(area); !(a >= COVERED_AT_LEAST && std::isfinite(a))) return std::nullopt;
  return area;
}

// The same for a box whose corners are all circular and whose border has one width, as the
// rounded shape it is: inside the box inset past the edge, corners shrunk by as much, and
// inside its clip's corners. Its caps cover what the bands leave out.
std::optional<RoundCover> round_fill(const Instance& r) {
  float radius = 0;
  for (const float v : r.radii) {
    if (!(v >= 0)) return std::nullopt;
    radius = std::max(radius, v);
  }
  if (r.params[0] > 0)
    for (const float v : r.uv)
      if (v != 0) return std::nullopt;
  const float edge = std::max(r.params[0], 0.f) + std::max(r.params[2], 0.5f) + 1;
  radius = std::min({radius, r.rect[2] * 0.5f, r.rect[3] * 0.5f});
  const float clip_in = instance::largest_clip_radius(r.fade[3]) * instance::CONTINUOUS_REACH + 1;
  RoundCover out{
      {r.rect[0] + edge, r.rect[1] + edge, r.rect[0] + r.rect[2] - edge, r.rect[1] + r.rect[3] - edge},
      std::max(radius - edge, 0.f),
      {r.clip[0] + clip_in, r.clip[1] + clip_in, r.clip[2] - clip_in, r.clip[3] - clip_in}};
  if (!(out.box[2] > out.box[0] && out.box[3] > out.box[1]) ||
      !std::ranges::all_of(out.box, [](float v) { return std::isfinite(v); }))
    return std::nullopt;
  return out;
}

// A large box none covers draws its fill alone with the plain box text, which gives the same
// bytes there. A translucent fill is left alone when the box has a border: the plain text rounds
// such a fill to the byte.
std::optional<std::array<float, 4>> plain_middle(const Instance& r) {
  if (r.kind() != instance::Kind::Rect || !whole_box_pin(pin_of(r)) || r.uv[2] < 0.f ||
      !(r.fill[3] > 0.f) || (r.params[0] != 0.f && r.fill[3] != 1.f) || r.fade[2] != 0)
    return std::nullopt;
  return fill_alone(r, false);
}

}  // namespace

std::size_t Renderer::covered_shadows() const {
  return static_cast<std::size_t>(
      std::count_if(covered_.begin(), covered_.end(), [](const CoveredShadow& c) { return !c.plain; }));
}

// A shadow (kind 1) followed within a few plain records, in the same pass, by an opaque box:
// where that box (inside its border and corners) and its clip cover every pixel whole, whatever
// the shadow drew there is painted over, so its quad need not shade it. So is a large box (a backdrop) under the
// largest such box among the records after it: a window's background under its opaque panel.
// A large box none covers may draw its middle plain. Found each frame, as a fill's colour can
// change without the tables being rebuilt.
void Renderer::find_covered_shadows(std::span<const Instance> instances) {
  covered_.clear();
  const auto n = static_cast<std::uint32_t>(instances.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& under = instances[i];
    const bool shadow = under.params[1] == 1.f;
    const bool backdrop = under.params[1] == 0.f && std::abs(under.rect[2] * under.rect[3]) >= BACKDROP_AT_LEAST;
    if (!shadow && !backdrop) continue;
    const auto plain = [&] {
      if (!backdrop || !plain_middles_) return;
      if (const auto middle = plain_middle(under))
        covered_.push_back({i, *middle, true, static_cast<std::size_t>(pin_of(under))});
    };
    std::optional<CoveredShadow> best;
    float best_area = 0;
    const std::uint32_t ahead = shadow ? SHADOW_LOOKAHEAD : BACKDROP_LOOKAHEAD;
    for (std::uint32_t j = i + 1; j < n && j - i <= ahead; ++j) {
      const auto& r = instances[j];
      const auto kind = r.kind();
      // Scopes change the target; effects and backdrops read what was drawn before them.
      if (!kind || (*kind >= instance::Kind::Layer && *kind != instance::Kind::Dashed &&
                    *kind != instance::Kind::StopSegment))
        break;
      // A band window draws only part of the box; a bordered box covers with its middle.
      if (*kind != instance::Kind::Rect || r.fill[3] != 1.f || r.uv[2] < 0.f || r.fade[0] != 0 || r.fade[1] != 0 ||
          r.fade[2] != 0)
        continue;
      const auto area = fill_alone(r, true);
      if (!area) continue;
      if (const float a = ((*area)[2] - (*area)[0]) * ((*area)[3] - (*area)[1]); a > best_area) {
        best = CoveredShadow{i, *area, false, 0, round_fill(r)};
        best_area = a;
      }
      if (shadow) break;
    }
    if (best) covered_.push_back(*best);
    else plain();
  }
}

}  // namespace veda::render
