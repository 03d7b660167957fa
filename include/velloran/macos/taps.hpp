#pragma once
// Listen-only event taps on the main run loop: the swipe tap recognises horizontal three-
// and four-finger swipes and notices macOS's own Space slides; the key tap reports
// key-downs made with Option held.
#include <velloran/macos/hotkeys.hpp>

#include <base/clock.hpp>
#include <platform/event_taps.hpp>
#include <platform/input.hpp>
#include <platform/user_defaults.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velloran::swipe {

// A finger's normalised position on the trackpad.
struct Point {
  double x = 0;
  double y = 0;
};

// 1: towards larger x, 0: towards smaller x (before the scroll-direction preference).
enum class Swipe : std::uint8_t { Backward = 0, Forward = 1 };
enum class Fingers : std::uint8_t { Three = 0, Four = 1 };

struct FrameResult {
  std::optional<Swipe> swipe;
  Fingers fingers = Fingers::Three;
};

inline constexpr double PAUSE_SECONDS = 0.5;
inline constexpr double SWIPE_DISTANCE = 0.15;
inline constexpr double SLIDE_DISTANCE = 0.015;

// Recognises at most one horizontal swipe per touch sequence.
struct SwipeTracker {
  enum Phase : std::uint8_t { IDLE = 0, TRACKING = 1, DONE = 2 };

  std::optional<double> last_frame;
  std::uint8_t phase = IDLE;
  bool four = false;
  double start_x = 0;
  double start_y = 0;

  FrameResult frame(std::span<const Point> points, double timestamp);
  void reset() { *this = SwipeTracker{}; }
};

// Notices a three- or four-finger horizontal slide, the gesture macOS switches Spaces by.
struct SpaceSlide {
  bool active = false;
  unsigned fingers = 0;
  double start_x = 0;
  double start_y = 0;

  bool frame(std::span<const Point> points);
  void reset() { *this = SpaceSlide{}; }
};

}  // namespace velloran::swipe

namespace velloran::macos {

// An installed event tap; dropping it takes the tap off the run loop and invalidates it.
class InstalledTap {
 public:
  InstalledTap() = default;
  InstalledTap(platform::cg::EventTaps& taps, platform::cg::MachPortRef port, platform::cg::TapRunLoopSourceRef source)
      : taps_(&taps), port_(std::move(port)), source_(std::move(source)) {}
  InstalledTap(InstalledTap&& other) noexcept;
  InstalledTap& operator=(InstalledTap&& other) noexcept;
  InstalledTap(const InstalledTap&) = delete;
  InstalledTap& operator=(const InstalledTap&) = delete;
  ~InstalledTap() { remove(); }

 private:
  void remove();

  platform::cg::EventTaps* taps_ = nullptr;
  platform::cg::MachPortRef port_;
  platform::cg::TapRunLoopSourceRef source_;
};

}  // namespace velloran::macos

namespace velloran::macos::swipes {

// The event location rounded to whole points.
struct PointerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PointerPosition&) const = default;
};

using SwipeHandler = std::function<void(swipe::Swipe, swipe::Fingers, PointerPosition)>;

// What the swipe tap needs of the system.
struct TapServices {
  platform::cg::EventTaps& taps;
  platform::cg::InputState& input;
  platform::defaults::UserDefaults& defaults;
  base::Clock& clock;
};

// Touched only on the main thread, through a cell that refuses re-entrant use.
struct SwipeState {
  swipe::SwipeTracker tracker;
  swipe::SpaceSlide slide;
  std::optional<double> last_event;
  std::optional<double> slide_stamp;
  bool touching = false;
  bool suppressed = false;
  bool sliding = false;
  bool publish = false;
  bool mouse_down = false;
};

struct SwipeContext;

platform::cg::EventRef tap_callback(platform::cg::TapProxy proxy, platform::cg::EventTypeCode type,
                                    platform::cg::EventRef event, void* context);

class SwipeMonitor {
 public:
  static std::expected<SwipeMonitor, std::string> install(TapServices services, SwipeHandler handler);
  SwipeMonitor(SwipeMonitor&& other) noexcept;
  SwipeMonitor& operator=(SwipeMonitor&& other) noexcept;
  SwipeMonitor(const SwipeMonitor&) = delete;
  SwipeMonitor& operator=(const SwipeMonitor&) = delete;
  // Stops the tap before its context is freed.
  ~SwipeMonitor();

 private:
  SwipeMonitor() = default;

  // The context outlives the tap that calls into it.
  std::unique_ptr<SwipeContext> context_;
  InstalledTap tap_;
};

}  // namespace velloran::macos::swipes

namespace velloran::macos::keys {

using KeyHandler = std::function<void(std::uint32_t key_code, std::uint32_t modifiers)>;

struct KeyTapContext;

platform::cg::EventRef tap_callback(platform::cg::TapProxy proxy, platform::cg::EventTypeCode type,
                                    platform::cg::EventRef event, void* context);

// The Carbon modifier mask of the event flags.
std::uint32_t carbon_modifiers(std::uint64_t flags);

class KeyMonitor {
 public:
  static std::expected<KeyMonitor, std::string> install(platform::cg::EventTaps& taps, KeyHandler handler);
  KeyMonitor(KeyMonitor&& other) noexcept;
  KeyMonitor& operator=(KeyMonitor&& other) noexcept;
  KeyMonitor(const KeyMonitor&) = delete;
  KeyMonitor& operator=(const KeyMonitor&) = delete;
  ~KeyMonitor();

 private:
  KeyMonitor() = default;

  // The context outlives the tap that calls into it.
  std::unique_ptr<KeyTapContext> context_;
  InstalledTap tap_;
};

// The keys that press the chord under the current keyboard layout.
std::optional<hotkeys::KeyPair> key_press(platform::tis::InputSources& tis, const shortcuts::Chord& chord);

}  // namespace velloran::macos::keys
