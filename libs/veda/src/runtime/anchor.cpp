#include <veda/runtime/anchor.hpp>

#include <dovu_diradi/scene.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::anchor {
namespace {

constexpr std::uint8_t ABOVE = 0, BELOW = 1, LEFT = 2, RIGHT = 3;
constexpr std::uint8_t START = 0, CENTRE = 1, END = 2;

// The box an anchored element is placed against: the target's laid-out box.
std::array<float, 4> target_box(const std::vector<Node>& nodes, std::size_t target, const scroll::ScrollTables*) {
  return nodes.at(target).rect;
}

float cross_position(std::uint8_t align, float start, float end, float size) {
  switch (align) {
    case START: return start;
    case CENTRE: return (start + end - size) / 2;
    default: return end - size;
  }
}

}  // namespace

const el::anchor::Anchor* anchor_of(const Node& node) {
  if (!node.cold.present() || !node.cold->rare.anchor) return nullptr;
  return &*node.cold->rare.anchor;
}

std::optional<std::size_t> find_target(const std::vector<Node>& nodes, std::size_t index, std::string_view key) {
  for (std::size_t i = 0; i < index && i < nodes.size(); ++i)
    if (nodes[i].key && *nodes[i].key == key) return i;
  return std::nullopt;
}

std::array<float, 2> anchor_position(const el::anchor::Anchor& a, std::array<float, 4> t, float w, float h, float bw,
                                     float bh) {
  const float m = MARGIN, gap = a.gap;
  const float L = t[0], T = t[1], R = t[2], B = t[3];
  const bool vertical = a.side == ABOVE || a.side == BELOW;
  float x = 0, y = 0;
  // 1. Main axis by side.
  switch (a.side) {
    case ABOVE: y = T - h - gap; break;
    case BELOW: y = B + gap; break;
    case LEFT: x = L - w - gap; break;
    default: x = R + gap; break;
  }
  // 2. Cross axis by alignment.
  if (vertical)
    x = cross_position(a.align, L, R, w);
  else
    y = cross_position(a.align, T, B, h);
  // 3. Flip on the main axis when the other side has room.
  switch (a.side) {
    case ABOVE:
      if (y < m && B + gap + h <= bh - m) y = B + gap;
      break;
    case BELOW:
      if (y + h > bh - m && T - h - gap >= m) y = T - h - gap;
      break;
    case LEFT:
      if (x < m && R + gap + w <= bw - m) x = R + gap;
      break;
    default:
      if (x + w > bw - m && L - w - gap >= m) x = L - w - gap;
      break;
  }
  // 4. Flip on the cross axis; centred boxes are only clamped.
  float& c = vertical ? x : y;
  const float s = vertical ? w : h, bound = vertical ? bw : bh;
  const float t_start = vertical ? L : T, t_end = vertical ? R : B;
  if (a.align == START && c + s > bound - m && t_end - s >= m) c = t_end - s;
  else if (a.align == END && c < m && t_start + s <= bound - m) c = t_start;
  // 5. Clamp: the cross position into the bounds, the main one only from below.
  c = std::clamp(c, m, std::max(bound - s - m, m));
  float& main = vertical ? y : x;
  main = std::max(main, m);
  // 6. Snapping to whole points.
  if (a.byte_b) {
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
  }
  return {x, y};
}

float inherited_zoom_with(const std::vector<Node>& nodes, std::size_t n, const std::function<float(const Node&)>& zoom_of) {
  if (n == 0 || n >= nodes.size()) return 1;
  const Node& node = nodes[n];
  const el::anchor::Anchor* a = anchor_of(node);
  if (a == nullptr || a->byte_a || node.zoom_animated || node.zoom != 1.0f) return 1;
  const auto target = find_target(nodes, n, a->key);
  if (!target) return 1;
  float product = 1;
  for (auto up = nodes[*target].parent; up; up = nodes[*up].parent) {
    product *= zoom_of(nodes[*up]);
    if (anchor_of(nodes[*up]) != nullptr) {
      product *= inherited_zoom_with(nodes, *up, zoom_of);
      break;
    }
  }
  return product;
}

float inherited_zoom(const std::vector<Node>& nodes, std::size_t n) {
  return inherited_zoom_with(nodes, n, [](const Node& a) { return a.zoom; });
}

float inherited_zoom_animated(const std::vector<Node>& nodes, std::size_t n, const dovu_diradi::scene::Scene& scene) {
  return inherited_zoom_with(nodes, n, [&](const Node& a) {
    if (a.zoom_animated)
      if (auto lanes = scene.get(a.id, ZOOM_PROPERTY); lanes && !lanes->empty()) return (*lanes)[0];
    return a.zoom;
  });
}

InheritedTransform anchored_inh_at(const el::anchor::Anchor& anchor, std::array<float, 4> t, std::uint8_t inherited,
                                   std::array<float, 4> box, std::optional<std::array<float, 2>> drawn_at, float z,
                                   std::array<float, 2> viewport) {
  // 1. The zoomed box placed beside the target.
  el::anchor::Anchor a = anchor;
  if (z != 1.0f) a.gap *= z;
  const float w = z * box[2], h = z * box[3];
  const auto [x, y] = anchor_position(a, t, w, h, viewport[0], viewport[1]);
  // 2. The pivot: the placed box's edge that faces the target, and its aligned point.
  const auto along = [&](float start, float size) {
    return a.align == START ? start : a.align == CENTRE ? start + size / 2 : start + size;
  };
  float px, py;
  if (a.side == ABOVE || a.side == BELOW) {
    px = along(x, w);
    py = y + h / 2 > (t[1] + t[3]) / 2 ? y : y + h;
  } else {
    px = x + w / 2 > (t[0] + t[2]) / 2 ? x : x + w;
    py = along(y, h);
  }
  // 3. Where the node is drawn from.
  const std::array<float, 2> uv = drawn_at.value_or(std::array<float, 2>{box[0], box[1]});
  InheritedTransform out;
  if (z == 1.0f) {
    out.offset = {x - uv[0], y - uv[1]};
    return out;
  }
  // 4. Zoomed about the pivot.
  out.offset = {px + (x - px) / z - uv[0], py + (y - py) / z - uv[1]};
  out.pivot = out.pivot_again = {px, py};
  out.scale = z;
  out.flag = inherited;
  if (out.flag == 0) {
    out.second_pivot = {px, py};
    out.second_scale = z;
  }
  return out;
}

std::array<float, 4> zoomed_rect(const std::vector<Node>& nodes, std::size_t i, const scroll::ScrollTables& tables,
                                 std::array<float, 4> q, std::array<float, 2>) {
  // 1. Ancestors from the root down.
  std::vector<std::size_t> chain;
  for (auto up = nodes.at(i).parent; up; up = nodes.at(*up).parent) chain.push_back(*up);
  std::reverse(chain.begin(), chain.end());
  // 2.-3. Compose each zoom about its pivot, outermost first.
  float ox = 0, oy = 0, px0 = 0, py0 = 0, scale = 1;
  for (std::size_t a : chain) {
    const Node& A = nodes[a];
    const bool anchored = anchor_of(A) != nullptr;
    if (anchored) {
      scale = 1;
      ox = oy = px0 = py0 = 0;
    }
    const float s = A.zoom * inherited_zoom(nodes, a);
    if (std::fabs(s - 1.0f) <= 0.00001f) continue;
    const auto box = target_box(nodes, a, &tables);
    float px = box[0], py = box[1];
    if (!anchored) {
      std::array<float, 2> f{0.5f, 0.5f};
      if (A.visual.cold.present() && A.visual.cold->zoom_origin) f = *A.visual.cold->zoom_origin;
      px = box[0] + f[0] * (box[2] - box[0]);
      py = box[1] + f[1] * (box[3] - box[1]);
    }
    ox += (px - px0) * scale;
    oy += (py - py0) * scale;
    scale *= s;
    px0 = px;
    py0 = py;
  }
  // 4. Both corners through the composed transform.
  return {ox + (q[0] - px0) * scale, oy + (q[1] - py0) * scale, ox + (q[2] - px0) * scale, oy + (q[3] - py0) * scale};
}

}  // namespace veda::runtime::anchor
