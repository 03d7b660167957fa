#pragma once
// The fixed steps of one frame of a window or overlay: each host kind answers them once,
// one driver runs them in order.
#include <base/clock.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace veda::frame::host_step {

enum class Gate : std::uint8_t { Skip, Full, Quiet };

struct StepOutput {
  std::optional<base::Instant> target;
  double advanced = 0;  // seconds the runtime clock advanced
  double step_ms = 0;
  bool changed = false;
  bool more = false;
  bool operator==(const StepOutput&) const = default;
};

enum class MissKind : std::uint8_t { Occluded = 0, Timeout = 1, Outdated = 2, Skipped = 3 };

struct SurfaceTexture;  // an acquired surface texture
struct PreparedFrame;   // encoder, texture and views of one frame

class FrameHost {
 public:
  virtual ~FrameHost() = default;
  virtual Gate gate() = 0;
  virtual void before_acquire() = 0;
  // The texture, or why none was acquired.
  virtual std::variant<std::unique_ptr<SurfaceTexture>, MissKind> acquire() = 0;
  virtual StepOutput step_runtime() = 0;
  virtual StepOutput step_quiet() = 0;
  virtual bool is_unchanged(const StepOutput& quiet) = 0;
  virtual void on_unchanged() = 0;
  virtual void sync_after_step(StepOutput& out) = 0;
  virtual std::unique_ptr<PreparedFrame> prepare_render(std::unique_ptr<SurfaceTexture> texture) = 0;
  virtual bool render(PreparedFrame& frame, const StepOutput& out) = 0;
  virtual base::Instant submit_and_present(std::unique_ptr<PreparedFrame> frame) = 0;
  virtual bool prepare_reacquire(bool blend_changed, StepOutput& out) = 0;
  virtual void on_missed(MissKind kind, bool stepped) = 0;
  virtual void settle(base::Instant presented, const StepOutput& out) = 0;
};

}  // namespace veda::frame::host_step
