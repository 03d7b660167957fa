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

// An acquired surface texture, and the encoder, texture and views of one frame: each host
// kind derives its own.
struct SurfaceTexture {
  virtual ~SurfaceTexture() = default;
};
struct PreparedFrame {
  virtual ~PreparedFrame() = default;
};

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

// What the driver asks of its host beside the steps.
class DriverSide {
 public:
  virtual ~DriverSide() = default;
  // The renderer's linear-blend flag differs from the runtime's.
  virtual bool blend_differs() = 0;
  // Rebuilds the surface side for the runtime's blend; false when it could not.
  virtual bool reblend() = 0;
  // A miss before anything stepped, for a failed reblend.
  virtual void missed_skipped() = 0;
  // Consumes a display-link tick the gate deferred.
  virtual void consume_deferred_tick() = 0;
  // Runs the system-material check once per frame: true when it changed the layer.
  virtual bool materials_changed() = 0;
  // The frame reached the screen: frame clock and interaction tooling.
  virtual void presented(base::Instant at) = 0;
};

struct FrameResult {
  enum class Kind : std::uint8_t { Skipped, Unchanged, Missed, Presented };
  Kind kind = Kind::Skipped;
  std::uint8_t reacquires = 0;
  bool operator==(const FrameResult&) const = default;
};

// One frame through the steps in their fixed order: at most one present, at most two
// reacquires.
FrameResult drive(FrameHost& host, DriverSide& side);

}  // namespace veda::frame::host_step
