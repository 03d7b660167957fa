#pragma once
// The event loop's view of one native host (a framework window or an overlay panel), and
// the wake-ups other threads post to it.
#include <veda/host/platform/reopen.hpp>
#include <veda/host/app/requests.hpp>
#include <base/clock.hpp>
#include <platform/ui/loop.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace veda::window::event_loop {
using Loop = ::platform::ui::Loop;  // the running event loop
using StartCause = ::platform::ui::StartCause;
using WindowId = ::platform::ui::WindowId;
using WindowEvent = ::platform::ui::WindowEvent;
}  // namespace veda::window::event_loop
namespace veda::window::spec {
struct PlaceRequest;
}

namespace veda::window {

using HostIndex = std::size_t;

// A frame request carried to a window: optional content size, animate and recentre flags.
struct FrameRequest {
  std::optional<std::pair<float, float>> content_size;
  bool animate = false;
  bool recentre = false;
  bool operator==(const FrameRequest&) const = default;
};

struct WakeEvent {
  struct Frame {
    HostIndex host = 0;
  };
  struct App {
    HostIndex host = 0;
  };
  struct Live {
    HostIndex host = 0;
  };
  struct Request {
    app::requests::WindowRequest request;
    HostIndex host = 0;
  };
  struct Focus {
    HostIndex host = 0;
  };
  struct SetPosition {
    HostIndex host = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  struct SetLevel {
    HostIndex host = 0;
    std::uint8_t level = 0;
  };
  struct Place {
    HostIndex host = 0;
    std::shared_ptr<const spec::PlaceRequest> place;
  };
  struct SetFrame {
    HostIndex host = 0;
    FrameRequest frame;
  };
  struct Reopen {};
  struct Quit {
    std::uint8_t code = 0;
  };
  struct A11y {
    HostIndex host = 0;
  };
  std::variant<Frame, App, Live, Request, Focus, SetPosition, SetLevel, Place, SetFrame, Reopen, Quit, A11y> v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  // The addressed host; none for Reopen and Quit.
  std::optional<HostIndex> host() const;
  // For wakers made before their host index is known.
  static WakeEvent app(HostIndex host) { return WakeEvent{App{host}}; }
  static WakeEvent a11y(HostIndex host) { return WakeEvent{A11y{host}}; }
};

// How late a host's lenient work may run: one second, the cadence of the agent's checks, so a
// resting window's upkeep takes a wake the program makes anyway.
inline constexpr base::Duration LENIENT_LEEWAY = std::chrono::seconds(1);

class AnyHost {
 public:
  virtual ~AnyHost() = default;
  virtual void new_events(event_loop::Loop& loop, const event_loop::StartCause& cause) = 0;
  virtual std::optional<base::Instant> wake_deadline() const = 0;
  // Work that may wait up to `LENIENT_LEEWAY` past this instant for another reason to wake.
  virtual std::optional<base::Instant> lenient_deadline() const { return std::nullopt; }
  virtual void resumed(event_loop::Loop& loop) = 0;
  virtual void user_event(event_loop::Loop& loop, WakeEvent event) = 0;
  virtual bool owns(const event_loop::WindowId& window) const = 0;
  virtual void window_event(event_loop::Loop& loop, const event_loop::WindowId& window,
                            const event_loop::WindowEvent& event) = 0;
  virtual bool about_to_wait(event_loop::Loop& loop) = 0;
  virtual void turn_ends(event_loop::Loop& loop, base::Instant now) = 0;
  virtual bool finished() const = 0;
  virtual void terminate() = 0;
  virtual void quit_hook() = 0;
  virtual void vanish() = 0;
  virtual void cancel_menus() = 0;
  virtual bool keeps_loop() const = 0;
  virtual std::optional<std::string> key() const = 0;
  virtual platform::reopen::Candidate reopen_candidate() const = 0;
  virtual bool reopen_hook(event_loop::Loop& loop, bool has_visible_windows) = 0;
  virtual void apply_pending(event_loop::Loop& loop) = 0;
  virtual void reopen(event_loop::Loop& loop) = 0;
};

}  // namespace veda::window
