#include <velloran/macos/taps.hpp>

#include <velloran/macos/spaces.hpp>

#include "rounding.hpp"

#include <base/panic.hpp>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace velloran::swipe {

namespace {

Point mean_of(std::span<const Point> points) {
  Point sum;
  for (const auto& p : points) {
    sum.x += p.x;
    sum.y += p.y;
  }
  auto n = static_cast<double>(points.size());
  return Point{sum.x / n, sum.y / n};
}

}  // namespace

FrameResult SwipeTracker::frame(std::span<const Point> points, double timestamp) {
  const std::size_t n = points.size();
  FrameResult result;
  result.fingers = n == 4 ? Fingers::Four : Fingers::Three;
  if (last_frame && timestamp - *last_frame > PAUSE_SECONDS) phase = IDLE;
  last_frame = timestamp;
  if (n == 0) {
    phase = IDLE;
    return result;
  }
  if (n > 4) {
    phase = DONE;
    return result;
  }
  if (phase == DONE) return result;
  if (n < 3) {
    phase = IDLE;
    return result;
  }
  const Point mean = mean_of(points);
  const bool now_four = n == 4;
  if (phase == TRACKING && four == now_four) {
    double dx = mean.x - start_x;
    if (std::fabs(dx) < SWIPE_DISTANCE) return result;
    if (std::fabs(dx) < 2 * std::fabs(mean.y - start_y)) return result;  // too steep
    phase = DONE;
    result.swipe = dx >= 0 ? Swipe::Forward : Swipe::Backward;
    return result;
  }
  if (phase == TRACKING && four && !now_four) {
    // Lifting one of four fingers ends the sequence.
    phase = DONE;
    return result;
  }
  phase = TRACKING;
  four = now_four;
  start_x = mean.x;
  start_y = mean.y;
  return result;
}

bool SpaceSlide::frame(std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n != 3 && n != 4) {
    active = false;
    return false;
  }
  const Point mean = mean_of(points);
  if (active && n == fingers) {
    double dx = std::fabs(mean.x - start_x);
    return dx >= SLIDE_DISTANCE && dx > std::fabs(mean.y - start_y);
  }
  active = true;
  fingers = static_cast<unsigned>(n);
  start_x = mean.x;
  start_y = mean.y;
  return false;
}

}  // namespace velloran::swipe

namespace velloran::macos {

namespace cg = platform::cg;

namespace {

// Main-thread state that a callback must never enter twice at once.
template <class T>
class ReentryCell {
 public:
  class Borrow {
   public:
    explicit Borrow(ReentryCell& cell) : cell_(cell) {}
    ~Borrow() { cell_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    T& operator*() { return cell_.value_; }
    T* operator->() { return &cell_.value_; }

   private:
    ReentryCell& cell_;
  };

  explicit ReentryCell(const char* name) : name_(name) {}
  Borrow borrow() {
    if (borrowed_) base::panic(std::string(name_) + " is already in use");
    borrowed_ = true;
    return Borrow(*this);
  }

 private:
  T value_{};
  bool borrowed_ = false;
  const char* name_;
};

bool is_disabled_notice(cg::EventTypeCode type) {
  return type == cg::EVENT_TAP_DISABLED_BY_TIMEOUT || type == cg::EVENT_TAP_DISABLED_BY_USER_INPUT;
}

void re_enable(cg::EventTaps& taps, ReentryCell<cg::MachPortRef>& cell) {
  auto tap = cell.borrow();
  if (*tap) taps.tap_enable(*tap, true);
}

struct Installed {
  cg::MachPortRef port;
  cg::TapRunLoopSourceRef source;
};

// On failure everything made so far goes with the returned error.
std::expected<Installed, std::string> install_tap(cg::EventTaps& taps, cg::TapPlacement placement, cg::EventMask mask,
                                                  cg::EventTapCallback callback, void* context, const char* refused,
                                                  const char* no_source) {
  Installed out;
  out.port = taps.tap_create(cg::TapLocation::Session, placement, cg::TapOptions::ListenOnly, mask, callback, context);
  if (!out.port) return std::unexpected(std::string(refused));
  out.source = taps.create_run_loop_source(out.port);
  if (!out.source) {
    taps.invalidate(out.port);
    return std::unexpected(std::string(no_source));
  }
  if (!taps.main_run_loop_available()) {
    taps.invalidate(out.port);
    return std::unexpected(std::string("the main run loop is unavailable"));
  }
  taps.add_to_main_run_loop(out.source);
  return out;
}


}  // namespace

InstalledTap::InstalledTap(InstalledTap&& other) noexcept
    : taps_(std::exchange(other.taps_, nullptr)), port_(std::move(other.port_)), source_(std::move(other.source_)) {}

InstalledTap& InstalledTap::operator=(InstalledTap&& other) noexcept {
  if (this != &other) {
    remove();
    taps_ = std::exchange(other.taps_, nullptr);
    port_ = std::move(other.port_);
    source_ = std::move(other.source_);
  }
  return *this;
}

void InstalledTap::remove() {
  if (taps_ == nullptr) return;
  if (source_) taps_->remove_from_main_run_loop(source_);
  if (port_) taps_->invalidate(port_);
  source_.reset();
  port_.reset();
  taps_ = nullptr;
}

// ---------------------------------------------------------------- swipes

namespace swipes {

using swipe::Point;

struct SwipeContext {
  SwipeContext(TapServices services, SwipeHandler handler) : services(services), handler(std::move(handler)) {}
  TapServices services;
  // Outside the state cell: the handler runs after the state is released, so it may
  // feed the tap again (a nested run loop, a synthetic event) without tripping the cell.
  const SwipeHandler handler;
  ReentryCell<SwipeState> state{"the swipe state"};
  ReentryCell<cg::MachPortRef> tap{"the swipe tap"};
};

namespace {

constexpr cg::EventMask SWIPE_MASK = 0x20000046;
static_assert(SWIPE_MASK == (cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DOWN) | cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_UP) |
                             cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DRAGGED) | cg::event_mask_bit(cg::EVENT_GESTURE)));

// A mouse button spoils the touch: nothing it does counts as a swipe until the fingers lift.
void spoil(SwipeState& s) {
  s.suppressed = true;
  s.sliding = false;
  s.publish = false;
  s.slide.reset();
  s.slide_stamp.reset();
  s.tracker.reset();
}

struct Outcome {
  bool publish = false;
  swipe::FrameResult frame;
};

Outcome gesture_step(SwipeState& s, const std::vector<Point>& points, bool button_down, double t) {
  Outcome out;
  if (points.empty() && !button_down) s.mouse_down = false;
  if (s.last_event && t - *s.last_event > swipe::PAUSE_SECONDS) {
    s.slide.reset();
    s.slide_stamp.reset();
    s.touching = s.suppressed = s.sliding = s.publish = false;
  }
  s.last_event = t;
  if (!points.empty()) {
    s.touching = true;
    if (s.mouse_down || button_down) {
      spoil(s);
    } else if (!s.suppressed) {
      out.frame = s.tracker.frame(points, t);
      bool slide = s.slide.frame(points);
      if (!s.sliding && (out.frame.swipe || slide)) {
        s.sliding = true;
        s.publish = true;
        s.slide_stamp = t;
      } else if (s.sliding && (!s.slide_stamp || t - *s.slide_stamp >= swipe::PAUSE_SECONDS)) {
        s.slide_stamp = t;
        s.publish = true;
      }
    }
  } else {
    if (s.sliding) s.publish = true;
    s.touching = s.suppressed = s.sliding = false;
    s.slide.reset();
    s.slide_stamp.reset();
    s.tracker.last_frame = t;
    s.tracker.phase = swipe::SwipeTracker::IDLE;
  }
  out.publish = s.publish;
  s.publish = false;
  return out;
}

void on_gesture(SwipeContext& ctx, cg::EventRef event) {
  auto& taps = ctx.services.taps;
  auto appkit = taps.gesture_event(event);
  if (!appkit) return;
  std::vector<Point> points;
  for (const auto& touch : appkit->touches)
    if (touch.phase == cg::TouchPhase::Began || touch.phase == cg::TouchPhase::Moved ||
        touch.phase == cg::TouchPhase::Stationary)
      points.push_back(Point{touch.x, touch.y});
  auto& input = ctx.services.input;
  bool button_down = taps.pressed_mouse_buttons() != 0 ||
                     input.button_state(cg::EventSourceState::CombinedSession, cg::MouseButton::Left) ||
                     input.button_state(cg::EventSourceState::HidSystem, cg::MouseButton::Left);
  Outcome outcome;
  {
    auto state = ctx.state.borrow();
    outcome = gesture_step(*state, points, button_down, appkit->timestamp);
  }
  if (outcome.publish) spaces::record_gesture(ctx.services.clock);
  if (!outcome.frame.swipe) return;
  bool natural = ctx.services.defaults.boolean("com.apple.swipescrolldirection").value_or(true);
  swipe::Swipe reported = *outcome.frame.swipe;
  if (!natural) reported = reported == swipe::Swipe::Forward ? swipe::Swipe::Backward : swipe::Swipe::Forward;
  cg::Location at = taps.location(event);
  ctx.handler(reported, outcome.frame.fingers,
              PointerPosition{round_to_i32(at.x).value_or(0), round_to_i32(at.y).value_or(0)});
}

}  // namespace

cg::EventRef tap_callback(cg::TapProxy, cg::EventTypeCode type, cg::EventRef event, void* context) {
  auto* ctx = static_cast<SwipeContext*>(context);
  if (ctx == nullptr) return event;
  if (type == cg::EVENT_LEFT_MOUSE_DOWN || type == cg::EVENT_LEFT_MOUSE_DRAGGED) {
    auto s = ctx->state.borrow();
    s->mouse_down = true;
    if (s->touching) spoil(*s);
  } else if (type == cg::EVENT_LEFT_MOUSE_UP) {
    ctx->state.borrow()->mouse_down = false;
  } else if (is_disabled_notice(type)) {
    *ctx->state.borrow() = SwipeState{};
    re_enable(ctx->services.taps, ctx->tap);
  } else {
    on_gesture(*ctx, event);
  }
  return event;
}

std::expected<SwipeMonitor, std::string> SwipeMonitor::install(TapServices services, SwipeHandler handler) {
  auto context = std::make_unique<SwipeContext>(services, std::move(handler));
  auto installed = install_tap(services.taps, cg::TapPlacement::HeadInsert, SWIPE_MASK, &tap_callback, context.get(),
                               "trackpad swipes need Accessibility", "could not listen for trackpad swipes");
  if (!installed) return std::unexpected(installed.error());
  *context->tap.borrow() = installed->port;
  services.taps.tap_enable(installed->port, true);
  SwipeMonitor monitor;
  monitor.context_ = std::move(context);
  monitor.tap_ = InstalledTap(services.taps, std::move(installed->port), std::move(installed->source));
  return monitor;
}

SwipeMonitor::SwipeMonitor(SwipeMonitor&& other) noexcept = default;

SwipeMonitor& SwipeMonitor::operator=(SwipeMonitor&& other) noexcept {
  // The old tap goes before the old context it calls into.
  tap_ = std::move(other.tap_);
  context_ = std::move(other.context_);
  return *this;
}

SwipeMonitor::~SwipeMonitor() = default;

}  // namespace swipes

// ---------------------------------------------------------------- keys

namespace keys {

struct KeyTapContext {
  KeyTapContext(cg::EventTaps& taps, KeyHandler handler) : taps(taps), handler(std::move(handler)) {}
  cg::EventTaps& taps;
  const KeyHandler handler;
  ReentryCell<cg::MachPortRef> tap{"the key tap"};
};

namespace {
constexpr cg::EventMask KEY_MASK = 0x400;
static_assert(KEY_MASK == cg::event_mask_bit(cg::EVENT_KEY_DOWN));
}  // namespace

std::uint32_t carbon_modifiers(std::uint64_t flags) {
  std::uint32_t mask = 0;
  if (flags & cg::FLAG_MASK_COMMAND) mask |= 0x100;
  if (flags & cg::FLAG_MASK_SHIFT) mask |= 0x200;
  if (flags & cg::FLAG_MASK_ALTERNATE) mask |= 0x800;
  if (flags & cg::FLAG_MASK_CONTROL) mask |= 0x1000;
  return mask;
}

cg::EventRef tap_callback(cg::TapProxy, cg::EventTypeCode type, cg::EventRef event, void* context) {
  auto* ctx = static_cast<KeyTapContext*>(context);
  if (ctx == nullptr) return event;
  if (is_disabled_notice(type)) {
    re_enable(ctx->taps, ctx->tap);
    return event;
  }
  if (type != cg::EVENT_KEY_DOWN) return event;
  std::uint64_t flags = ctx->taps.flags(event);
  if ((flags & cg::FLAG_MASK_ALTERNATE) == 0) return event;
  if (ctx->taps.integer_value_field(event, cg::EventField::KeyboardEventAutorepeat) != 0) return event;
  std::int64_t code = ctx->taps.integer_value_field(event, cg::EventField::KeyboardEventKeycode);
  if (code < 0 || code > std::numeric_limits<std::uint32_t>::max()) return event;
  ctx->handler(static_cast<std::uint32_t>(code), carbon_modifiers(flags));
  return event;
}

std::expected<KeyMonitor, std::string> KeyMonitor::install(cg::EventTaps& taps, KeyHandler handler) {
  auto context = std::make_unique<KeyTapContext>(taps, std::move(handler));
  auto installed = install_tap(taps, cg::TapPlacement::TailAppend, KEY_MASK, &tap_callback, context.get(),
                               "the key press check needs Accessibility", "could not listen for key presses");
  if (!installed) return std::unexpected(installed.error());
  *context->tap.borrow() = installed->port;
  taps.tap_enable(installed->port, true);
  KeyMonitor monitor;
  monitor.context_ = std::move(context);
  monitor.tap_ = InstalledTap(taps, std::move(installed->port), std::move(installed->source));
  return monitor;
}

KeyMonitor::KeyMonitor(KeyMonitor&& other) noexcept = default;

KeyMonitor& KeyMonitor::operator=(KeyMonitor&& other) noexcept {
  // The old tap goes before the old context it calls into.
  tap_ = std::move(other.tap_);
  context_ = std::move(other.context_);
  return *this;
}

KeyMonitor::~KeyMonitor() = default;

std::optional<hotkeys::KeyPair> key_press(platform::tis::InputSources& tis, const shortcuts::Chord& chord) {
  return hotkeys::key_press(tis, chord);
}

}  // namespace keys

}  // namespace velloran::macos
