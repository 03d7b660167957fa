#include <rivi_rodu/fonts/hidden_axes.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace rivi_rodu::fonts::hidden_axes {

namespace {

struct AxisSample {
  float weight = 0;
  std::vector<float> values;
  float deviation = 0;
};

// The total order of IEEE floats: -0 before +0, NaNs at the ends.
std::int32_t axes_total_key(float v) {
  std::int32_t i = std::bit_cast<std::int32_t>(v);
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

bool axes_near(float a, float b) { return std::fabs(a - b) < 0.001f; }

}  // namespace

std::vector<typeset::FontVariation> hidden_axes(const typeset::Face& face, float w) {
  if (!face.valid()) return {};
  const std::vector<typeset::VariationAxis>& axes = face.axes();
  std::optional<std::size_t> wght;
  for (std::size_t i = 0; i < axes.size() && !wght; ++i) {
    if (axes[i].tag == typeset::make_tag("wght")) wght = i;
  }
  if (!wght) return {};
  std::vector<std::size_t> hidden;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    if (i != *wght && axes[i].hidden) hidden.push_back(i);
  }
  if (hidden.empty()) return {};

  std::vector<const typeset::NamedInstance*> usable;
  for (const typeset::NamedInstance& inst : face.instances()) {
    if (inst.coords.size() == axes.size()) usable.push_back(&inst);
  }
  const auto sample_of = [&](const typeset::NamedInstance& inst) {
    AxisSample s;
    s.weight = inst.coords[*wght];
    for (std::size_t h : hidden) {
      s.values.push_back(inst.coords[h]);
      s.deviation += std::fabs(inst.coords[h] - axes[h].def);
    }
    return s;
  };
  std::vector<AxisSample> samples;
  for (const typeset::NamedInstance* inst : usable) {
    bool plain = true;
    for (std::size_t i = 0; i < axes.size() && plain; ++i) {
      const bool visible = i != *wght && !axes[i].hidden;
      if (visible && !axes_near(inst->coords[i], axes[i].def)) plain = false;
    }
    if (plain) samples.push_back(sample_of(*inst));
  }
  if (samples.empty()) {
    for (const typeset::NamedInstance* inst : usable) samples.push_back(sample_of(*inst));
  }
  std::stable_sort(samples.begin(), samples.end(), [](const AxisSample& a, const AxisSample& b) {
    const std::int32_t ka = axes_total_key(a.weight), kb = axes_total_key(b.weight);
    if (ka != kb) return ka < kb;
    return axes_total_key(a.deviation) < axes_total_key(b.deviation);
  });
  std::vector<AxisSample> kept;
  for (AxisSample& s : samples) {
    if (!kept.empty() && kept.back().weight == s.weight) continue;
    kept.push_back(std::move(s));
  }
  if (kept.empty()) return {};

  std::vector<float> values;
  if (w <= kept.front().weight) {
    values = kept.front().values;
  } else if (w >= kept.back().weight) {
    values = kept.back().values;
  } else {
    std::size_t k = 0;
    while (k < kept.size() && !(w <= kept[k].weight)) ++k;
    const AxisSample& p = kept[k - 1];
    const AxisSample& n = kept[k];
    const float t = (w - p.weight) / (n.weight - p.weight);
    for (std::size_t i = 0; i < std::min(p.values.size(), n.values.size()); ++i) {
      values.push_back(p.values[i] + t * (n.values[i] - p.values[i]));
    }
  }
  std::vector<typeset::FontVariation> out;
  for (std::size_t i = 0; i < std::min(hidden.size(), values.size()); ++i) {
    const typeset::VariationAxis& axis = axes[hidden[i]];
    if (axes_near(values[i], axis.def)) continue;
    out.push_back({axis.tag, values[i]});
  }
  return out;
}

}  // namespace rivi_rodu::fonts::hidden_axes
