#pragma once
// GPU springs: the spring tracks the instance shader samples per record (x, y and opacity of
// a spring node), made from the motion library's closed-form springs, and the bindings that
// carry the nodes and each record's node to the shader.
#include <dovu_diradi/spring.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gpu {
class Device;
class Buffer;
class BindGroup;
class BindGroupLayout;
}  // namespace gpu

namespace veda_gpu::springs {

// One animated lane, as the shader reads it (48 bytes). kind 0 at rest at `goal`; 1
// under-damped, 2 critical, 3 over-damped, with the motion library's coefficients in `abcd` and
// `rates`. `start` is the release time as whole seconds and fraction.
struct SpringTrack {
  std::array<float, 4> abcd{};
  std::array<float, 2> rates{};
  float goal = 0;
  std::uint32_t kind = 0;
  std::array<float, 2> start{};
  float duration = 0;  // seconds after `start` from which the lane rests at `goal`
  float pad = 0;
  bool operator==(const SpringTrack&) const = default;
};
static_assert(sizeof(SpringTrack) == 48);

// A record's offset tracks and its opacity track (144 bytes).
struct SpringNode {
  SpringTrack x, y, opacity;
  bool operator==(const SpringNode&) const = default;
};
static_assert(sizeof(SpringNode) == 144);

// A lane at rest at `value`.
SpringTrack rest(float value);
// A lane released at `from` with `velocity` toward `to` at `start` seconds, resting once it
// stays within `epsilon` of `to` (and 10 × `epsilon` of rest speed).
SpringTrack released(const dovu_diradi::spring::Spring& spring, float from, float velocity, float to, double start,
                     float epsilon);
// A node at rest: no offset, full opacity.
SpringNode still();
// Seconds as the shader's clock carries them: whole seconds and fraction.
std::array<float, 2> clock(double seconds);

// The nodes and ids on the device, group 1 of the springs pipeline.
class Bindings {
 public:
  // "spring properties": nodes at binding 0, ids at binding 1, read-only storage, vertex stage.
  static std::shared_ptr<gpu::BindGroupLayout> layout(gpu::Device& device);
  // Stops the program when either list is empty or an id names no node.
  static Bindings make(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                       std::span<const SpringNode> nodes, std::span<const std::uint32_t> ids);

  const std::shared_ptr<gpu::BindGroup>& group() const { return group_; }
  // How many records the ids were made for.
  std::size_t count() const { return count_; }
  // When node i comes to rest (the latest of its lanes), and the latest of all, in seconds.
  double settles(std::size_t i) const { return settle_[i]; }
  double latest() const { return latest_; }

 private:
  std::shared_ptr<gpu::Buffer> nodes_, ids_;
  std::shared_ptr<gpu::BindGroup> group_;
  std::size_t count_ = 0;
  std::vector<double> settle_;
  double latest_ = 0;
};

}  // namespace veda_gpu::springs
