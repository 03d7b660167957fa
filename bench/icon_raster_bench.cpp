// Icon rasterization: cold coverage of the test icons at three sizes, one frame of an
// animated icon, a colour icon through the SVG renderer, and a cached quad lookup.
#include "../libs/veda-text/tests/icon/icon_fixtures.hpp"

#include <benchmark/benchmark.h>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/color.hpp>
#include <rivi_rodu/icon/entry.hpp>
#include <rivi_rodu/text_system.hpp>

namespace {

using rivi_rodu::icon::Icon;

void BM_RasterizeIcon(benchmark::State& state) {
  const Icon& icon = *icon_fixtures::ALL[state.range(0)];
  const auto size = static_cast<std::uint32_t>(state.range(1));
  auto atlas = rivi_rodu::atlas::Atlas::make();
  std::size_t placed = 0;
  for (auto _ : state) {
    auto r = rivi_rodu::icon::rasterize_icon(icon, size, false, atlas, static_cast<float>(size));
    benchmark::DoNotOptimize(r);
    // A fresh atlas before this one would start evicting pages.
    if (++placed == 2000) {
      state.PauseTiming();
      atlas = rivi_rodu::atlas::Atlas::make();
      placed = 0;
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::string(icon.name));
}
BENCHMARK(BM_RasterizeIcon)->ArgsProduct({{0, 1, 2, 3, 4}, {16, 32, 64}})->Unit(benchmark::kMicrosecond);

// A rotating check mark drawn afresh at a moving time, as each frame of a spinner is.
void BM_AnimatedFrame(benchmark::State& state) {
  using namespace rivi_rodu::icon::anim;
  static constexpr Icon SPINNER{
      "spinner",
      R"~(<g><path d="M3 8.5l3.2 3.2L13 4.8" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/><animateTransform attributeName="transform" type="rotate" values="0 8 8;360 8 8" dur="1s" repeatCount="indefinite"/></g>)~",
      16};
  auto outcome = parse::compile_inner(SPINNER.svg, SPINNER.size);
  const auto& plan = std::get<parse::CompiledAnim>(outcome);
  const auto size = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> frame(std::size_t{size} * size), aux(frame.size());
  std::vector<Layer> layers;
  std::vector<NodeOverrides> overrides;
  std::vector<RenderScope> scopes;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    auto st = plan.render_into(size, frame, aux, layers, overrides, scopes, static_cast<float>(size), 0, 0, t, t);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_AnimatedFrame)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ColorIcon(benchmark::State& state) {
  static constexpr Icon RED{"red", R"~(<rect x="2" y="2" width="12" height="12" rx="3" fill="#ff0000"/>)~", 16};
  for (auto _ : state) {
    auto px = rivi_rodu::icon::color::rasterize(RED, 32, "", std::nullopt);
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_ColorIcon)->Unit(benchmark::kMicrosecond);

void BM_IconQuadHit(benchmark::State& state) {
  auto ts = rivi_rodu::TextSystem::fixed_metrics();
  ts.icon_quad(icon_fixtures::CHECK, 16, {0, 0});
  for (auto _ : state) {
    auto q = ts.icon_quad(icon_fixtures::CHECK, 16, {0, 0});
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_IconQuadHit);

}  // namespace

BENCHMARK_MAIN();
