#pragma once
// Display links: a callback at every vsync of the display the link is bound to, with the host
// time of the next vsync, on a thread of the link's own or, where its maker says so, from the
// main thread's loop. Calls answer CoreVideo-style codes (0 success).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {

using CVReturn = std::int32_t;
inline constexpr CVReturn CV_SUCCESS = 0;
inline constexpr CVReturn CV_ERROR = -6660;
inline constexpr CVReturn CV_INVALID_DISPLAY = -6661;

// The output time of one callback.
struct VsyncStamp {
  std::uint64_t host_time = 0;  // ticks of the host clock
  std::uint64_t flags = 0;      // HOST_TIME_VALID when host_time holds
  std::int64_t video_refresh_period = 0;
  std::int32_t video_time_scale = 0;
};
inline constexpr std::uint64_t HOST_TIME_VALID = 1u << 1;

// A nominal refresh period as a time value over a scale.
struct CVTime {
  std::int64_t value = 0;
  std::int32_t scale = 0;
  bool indefinite = false;
};

class VsyncLink {
 public:
  virtual ~VsyncLink() = default;
  // Installs the output callback; it runs where the link ticks.
  virtual CVReturn set_callback(std::function<void(const VsyncStamp&)> callback) = 0;
  virtual CVReturn set_display(std::uint32_t display) = 0;
  virtual CVReturn start() = 0;
  virtual CVReturn stop() = 0;
  virtual bool running() const = 0;
  virtual CVTime nominal_period() const = 0;
};

class Vsync {
 public:
  virtual ~Vsync() = default;
  // A link for the active displays, or the error code.
  virtual std::unique_ptr<VsyncLink> create(CVReturn& error) = 0;
  virtual std::uint64_t host_time() const = 0;
  virtual double host_frequency() const = 0;  // ticks per second
  virtual bool is_builtin(std::uint32_t display) const = 0;
  // None when the process info does not answer the question.
  virtual std::optional<bool> low_power_mode() const = 0;
};

}  // namespace platform::ui
