#include <veda/host/window/surface/pacing.hpp>
#include <veda/host/window/surface/presented.hpp>

#include <veda/runtime/core.hpp>

#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/image_atlas.hpp>

#include <algorithm>
#include <cstring>

namespace veda::window::surface::presented {

namespace {

std::array<std::uint64_t, 2> atlas_generations(const runtime::RuntimeCore& core) {
  if (!core.text) return {0, 0};
  const auto& atlas = core.text->atlas;
  return {atlas.generation, atlas.upload_generation};
}

// Pages waiting for upload or fills waiting for the GPU: the next frame draws them.
bool atlas_busy(const runtime::RuntimeCore& core) {
  if (!core.text) return false;
  const auto& atlas = core.text->atlas;
  if (atlas.has_pending_fills()) return true;
  for (std::size_t p = 0; p < atlas.page_count(); ++p)
    if (atlas.page(p).dirty.pending) return true;
  return false;
}

bool images_busy(const runtime::RuntimeCore& core) {
  if (!core.images) return false;
  return std::any_of(core.images->pages.begin(), core.images->pages.end(),
                     [](const rizo_zozod::pixels::ImagePage& p) { return p.dirty.pending; });
}

// Pending work that keeps a window from settling, as the runtime counts it.
bool runtime_busy(const runtime::RuntimeCore& core) { return core.waiting_work().has_value(); }

bool same_instances(const std::vector<render::instance::Instance>& a, const std::vector<render::instance::Instance>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(render::instance::Instance)) == 0);
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A paint since the record took the recorded list back whole, and nothing changed it since:
// the list is the recorded one without a compare.
bool list_kept_since(const Presented& r, const runtime::RuntimeCore& core) {
  const auto& p = core.paint;
  return p.list_kept != 0 && p.list_kept == p.frame && p.frame != r.paint_frame &&
         p.list_generation == r.list_generation && core.instances.data() == r.list_data &&
         core.instances.size() == r.instances.size();
}

}  // namespace

bool runtime_linear(const runtime::RuntimeCore&) { return false; }
bool runtime_alpha(const runtime::RuntimeCore& core) { return core.host.translucent; }

bool Presented::unchanged_core(const std::optional<Presented>& record, const runtime::RuntimeCore& core,
                               const gpu::SurfaceConfiguration& config, bool more,
                               std::optional<base::Instant> next_tick) {
  if (!record || more || runtime_busy(core) || core.host.window_frame) return false;
  if (pacing::timer_wants_frame_core(core, next_tick)) return false;
  const Presented& r = *record;
  if (r.draws_own || config.width != r.width || config.height != r.height || config.format != r.format) return false;
  if (runtime_linear(core) != r.linear || !same_bits(core.scale, r.scale) || runtime_alpha(core) != r.alpha)
    return false;
  if (core.clear_color() != r.clear) return false;
  if (!core.surfaces.empty()) return false;
  if (atlas_generations(core) != r.atlas_generation || atlas_busy(core) || images_busy(core)) return false;
  return list_kept_since(r, core) || same_instances(core.instances, r.instances);
}

void Presented::record_core(std::optional<Presented>& record, const runtime::RuntimeCore& core,
                            const gpu::SurfaceConfiguration& config, bool draws_own) {
  if (!record) record.emplace();
  Presented& r = *record;
  if (draws_own) r.instances.clear();
  else r.instances.assign(core.instances.begin(), core.instances.end());
  r.clear = core.clear_color();
  r.width = config.width;
  r.height = config.height;
  r.format = config.format;
  r.atlas_generation = atlas_generations(core);
  r.scale = core.scale;
  r.linear = runtime_linear(core);
  r.alpha = runtime_alpha(core);
  r.draws_own = draws_own;
  r.list_data = core.instances.data();
  r.list_generation = core.paint.list_generation;
  r.paint_frame = core.paint.frame;
}

bool Presented::settle_core(std::optional<Presented>& record, const runtime::RuntimeCore& core,
                            const gpu::SurfaceConfiguration& config, bool redraw, std::optional<base::Instant> next_tick,
                            bool record_allowed, bool draws_own) {
  if (redraw || runtime_busy(core) || core.commit.rebuild) {
    record.reset();
    return false;
  }
  const bool settled = !pacing::timer_wants_frame_core(core, next_tick);
  if (settled && record_allowed) record_core(record, core, config, draws_own);
  else record.reset();
  return settled;
}

}  // namespace veda::window::surface::presented
