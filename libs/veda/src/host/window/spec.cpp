#include <veda/host/app/run.hpp>
#include <veda/host/window/spec.hpp>

#include <base/debug_format.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace veda::window {

tooling::args::Args Start::inherit_args(const Start& start, tooling::args::Args args) {
  if (args.native && !start.selected) {
    args.trace.reset();
    args.frames.reset();
  }
  return args;
}

}  // namespace veda::window

namespace veda::window::spec {

namespace {
std::atomic<bool> bad_scale_reported{false};
}

std::optional<Display> Display::make(std::optional<std::string> name, std::int32_t x, std::int32_t y,
                                     std::uint32_t width, std::uint32_t height, double scale, bool primary) {
  if (!(scale > 0) || !std::isnormal(scale)) {
    if (!bad_scale_reported.exchange(true))
      std::fprintf(stderr, "veda: a display reported the scale factor %s; it is left out\n",
                   base::debug_float(scale).c_str());
    return std::nullopt;
  }
  Display d;
  d.name = std::move(name);
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.scale = scale;
  d.primary = primary;
  return d;
}

std::pair<float, float> min_size(const WindowOptions& options) {
  auto m = options.min_size ? *options.min_size : options.min_size_fallback.value_or(DEFAULT_MIN_SIZE);
  if (options.max_size) {
    m.first = std::min(m.first, options.max_size->first);
    m.second = std::min(m.second, options.max_size->second);
  }
  return m;
}

std::pair<float, float> traffic_lights(const WindowOptions& options, float height) {
  if (options.title_bar && options.title_bar->traffic_lights) return *options.title_bar->traffic_lights;
  if (options.chrome.traffic_light_inset) return *options.chrome.traffic_light_inset;
  return {16.0f, std::round(std::max((height - 14.0f) * 0.5f, 0.0f))};
}

std::vector<std::shared_ptr<AnyWindowSpec>> flatten(std::vector<std::shared_ptr<AnyWindowSpec>> specs) {
  std::vector<std::shared_ptr<AnyWindowSpec>> out;
  for (auto& spec : specs) {
    if (!spec) continue;
    auto children = spec->take_windows();
    out.push_back(std::move(spec));
    for (auto& child : flatten(std::move(children))) out.push_back(std::move(child));
  }
  return out;
}

std::expected<void, std::string> validate(const std::vector<std::shared_ptr<AnyWindowSpec>>& specs) {
  std::set<std::string> seen;
  for (const auto& spec : specs) {
    const std::string key = spec->key();
    if (key.empty() || !seen.insert(key).second)
      return std::unexpected("empty or duplicate window key: " + base::debug_quote(key));
  }
  return {};
}

tooling::args::Args secondary_args(bool secondary, const std::string& key, tooling::args::Args args) {
  if (secondary && args.window != key) {
    args.scene.reset();
    args.size.reset();
  }
  return args;
}

tooling::args::Args start_args(bool secondary, const std::string& key, const Start& start,
                               tooling::args::Args args) {
  args = secondary_args(secondary, key, std::move(args));
  return Start::inherit_args(start, std::move(args));
}

void refuse_tooling(const tooling::args::Args& args) {
  if (auto error = app::tooling_error(args)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    std::exit(2);
  }
}

std::vector<std::shared_ptr<AnyWindowSpec>>& opened() {
  static thread_local std::vector<std::shared_ptr<AnyWindowSpec>> list;
  return list;
}

}  // namespace veda::window::spec
