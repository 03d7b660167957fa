#include <veda/runtime/frame/host_step.hpp>

#include <zevo_zovi/marks.hpp>

#include <atomic>

namespace veda::frame::host_step {

namespace {
std::atomic<bool> first_build{false};
}

FrameResult drive(FrameHost& host, DriverSide& side) {
  using Kind = FrameResult::Kind;
  FrameResult result;
  const auto missed = [&](MissKind kind, bool stepped) {
    host.on_missed(kind, stepped);
    result.kind = Kind::Missed;
    return result;
  };
  const Gate gate = host.gate();
  if (gate == Gate::Skip) return result;

  std::unique_ptr<SurfaceTexture> texture;
  const auto take = [&](std::variant<std::unique_ptr<SurfaceTexture>, MissKind> got) -> std::optional<MissKind> {
    if (auto* miss = std::get_if<MissKind>(&got)) return *miss;
    texture = std::move(std::get<std::unique_ptr<SurfaceTexture>>(got));
    return std::nullopt;
  };
  StepOutput out;
  if (gate == Gate::Full) {
    host.before_acquire();
    if (side.blend_differs() && !side.reblend()) {
      side.missed_skipped();
      result.kind = Kind::Missed;
      return result;
    }
    if (auto miss = take(host.acquire())) return missed(*miss, false);
    out = host.step_runtime();
  } else {
    out = host.step_quiet();
    if (host.is_unchanged(out)) {
      host.on_unchanged();
      result.kind = Kind::Unchanged;
      return result;
    }
    side.consume_deferred_tick();
    zevo_zovi::marks::mark_once(first_build, "frame.first.build");
    if (auto miss = take(host.acquire())) return missed(*miss, true);
  }

  // The material check runs once; a layer it changed, or a blend that no longer matches,
  // wants a fresh texture. After two the frame draws whatever the checks say.
  bool materials_checked = false;
  while (result.reacquires < 2) {
    enum class Reason : std::uint8_t { None, Materials, Blend } reason = Reason::None;
    if (!materials_checked) {
      materials_checked = true;
      if (side.materials_changed()) reason = Reason::Materials;
    }
    if (reason == Reason::None && side.blend_differs()) reason = Reason::Blend;
    if (reason == Reason::None) break;
    texture.reset();
    if (!host.prepare_reacquire(reason == Reason::Blend, out)) return missed(MissKind::Skipped, true);
    ++result.reacquires;
    if (auto miss = take(host.acquire())) return missed(*miss, true);
  }
  host.sync_after_step(out);
  auto prepared = host.prepare_render(std::move(texture));
  out.more = host.render(*prepared, out) || out.more;
  const base::Instant at = host.submit_and_present(std::move(prepared));
  side.presented(at);
  host.settle(at, out);
  result.kind = Kind::Presented;
  return result;
}

}  // namespace veda::frame::host_step
