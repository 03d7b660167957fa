#include <veda/runtime/flight.hpp>
#include <veda/runtime/commit/path.hpp>

#include <algorithm>

namespace veda::flight {

bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key) {
  if (!key) return false;
  if (name == *key) return true;
  // The name's last part is "/" and the key; its head must end the path's head.
  if (name.size() <= key->size() || !name.ends_with(*key)) return false;
  const std::size_t cut = name.size() - key->size() - 1;
  if (name[cut] != '/') return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  if (!runtime::commit::path::segment_matches_key(path.substr(slash + 1), *key)) return false;
  return runtime::commit::path::keyed_suffix_matches(path.substr(0, slash), name.substr(0, cut));
}

TextFlight TextFlight::make(std::string name, std::string text, const std::array<float, 4>& source,
                            const std::array<float, 4>& source_clip, std::vector<render::instance::Instance> glyphs,
                            float scale, double start) {
  TextFlight f;
  f.name = std::move(name);
  f.text = std::move(text);
  f.glyphs = std::move(glyphs);
  f.progress.epsilon_x = 1.0f / 1024.0f;
  f.progress.epsilon_v = 10.0f / 1024.0f;
  f.progress.animate_to(1.0f, dovu_diradi::spring::Spring::make(0.32f, 0.0f), start);
  f.source = source;
  f.source_clip = source_clip;
  f.current = source;
  f.start = start;
  f.from = source;
  f.from_clip = source_clip;
  f.scale = scale;
  return f;
}

render::instance::Instance transformed(const render::instance::Instance& glyph, const std::array<float, 4>& source,
                                       const std::array<float, 4>& current, const std::array<float, 4>& clip,
                                       const Fade& fade, float s, float o) {
  // A zero-width source would divide by zero; 0.01 pt stands in.
  const float k = current[2] / std::max(source[2], 0.01f);
  const auto map_x = [&](float p) { return s * (current[0] + (p / s - source[0]) * k); };
  const auto map_y = [&](float p) { return s * (current[1] + (p / s - source[1]) * k); };
  render::instance::Instance out = glyph;
  out.rect = {map_x(glyph.rect[0]), map_y(glyph.rect[1]), glyph.rect[2] * k, glyph.rect[3] * k};
  if (glyph.kind() == render::instance::Kind::Glyph && glyph.radii[3] > 0) {
    out.radii[0] = map_x(glyph.radii[0]);
    out.radii[1] = map_y(glyph.radii[1]);
    out.radii[3] = glyph.radii[3] * k;
  } else {
    out.uv[2] = glyph.rect[2];
    out.uv[3] = glyph.rect[3];
  }
  for (float& lane : out.fill) lane *= o;
  std::array<float, 4> device_clip{};
  for (int i = 0; i < 4; ++i) device_clip[i] = clip[i] * s;
  out.clip = device_clip;
  // Half floats carry the fade; a width that follows the scroll-fade stops keeps its tag.
  constexpr float HALF_MAX = 65'504.f;
  Fade device;
  for (int i = 0; i < 4; ++i) {
    const float w = fade.widths[i];
    const bool tagged = w > render::instance::FADE_STOPS_TAG;
    const float scaled = std::clamp((tagged ? w - render::instance::FADE_STOPS_TAG : w) * s, -HALF_MAX, HALF_MAX);
    device.widths[i] = tagged ? scaled + render::instance::FADE_STOPS_TAG : scaled;
    device.edges[i] = std::clamp(fade.edges[i] * s, -HALF_MAX, HALF_MAX);
  }
  out.fade = render::instance::pack_fade(device.widths, device.edges, device_clip);
  return out;
}

}  // namespace veda::flight
