#pragma once
// Simulated event taps: taps on a simulated main run loop, synthetic events delivered to
// them on the caller's thread, and the system's switching off of a slow tap. Also the
// simulated user defaults.
#include <platform/event_taps.hpp>
#include <platform/tapped_event.hpp>
#include <platform/user_defaults.hpp>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim {

// What the simulation knows of one tap.
struct TapInfo {
  cg::TapLocation location = cg::TapLocation::Session;
  cg::TapPlacement placement = cg::TapPlacement::HeadInsert;
  cg::TapOptions options = cg::TapOptions::Default;
  cg::EventMask mask = 0;
  bool enabled = false;
  bool on_main_run_loop = false;
  bool invalidated = false;
};

class EventTaps final : public cg::EventTaps {
 public:
  // Pressed mouse buttons are read from `input`.
  explicit EventTaps(cg::InputState& input);
  ~EventTaps() override;
  EventTaps(const EventTaps&) = delete;
  EventTaps& operator=(const EventTaps&) = delete;

  // Without Accessibility no tap can be made.
  void set_trusted(bool trusted);
  void set_source_fails(bool fails);
  void set_main_run_loop_available(bool available);

  // Delivers the event to every listening tap (enabled, valid, on the main run loop, its
  // type in the mask), head-inserted taps first; returns how many saw it. Callbacks run on
  // this thread and may post again.
  std::size_t post(const cg::Event& event);
  // The system switches every enabled tap off and tells each so, with this notice type
  // (EVENT_TAP_DISABLED_BY_TIMEOUT or EVENT_TAP_DISABLED_BY_USER_INPUT); returns how many.
  std::size_t disable_taps(cg::EventTypeCode notice);

  // Taps not yet released, in creation order.
  std::vector<TapInfo> taps() const;

  cg::MachPortRef tap_create(cg::TapLocation location, cg::TapPlacement placement, cg::TapOptions options,
                             cg::EventMask mask, cg::EventTapCallback callback, void* user_info) override;
  cg::TapRunLoopSourceRef create_run_loop_source(const cg::MachPortRef& port) override;
  bool main_run_loop_available() override;
  void add_to_main_run_loop(const cg::TapRunLoopSourceRef& source) override;
  void remove_from_main_run_loop(const cg::TapRunLoopSourceRef& source) override;
  void tap_enable(const cg::MachPortRef& port, bool enable) override;
  void invalidate(const cg::MachPortRef& port) override;
  std::int64_t integer_value_field(cg::EventRef event, cg::EventField field) override;
  std::uint64_t flags(cg::EventRef event) override;
  cg::Location location(cg::EventRef event) override;
  std::optional<cg::GestureEvent> gesture_event(cg::EventRef event) override;
  std::uint32_t pressed_mouse_buttons() override;

  struct Shared;

 private:
  cg::InputState& input_;
  std::shared_ptr<Shared> shared_;
};

// Standard user defaults held in memory.
class UserDefaults final : public defaults::UserDefaults {
 public:
  void set_boolean(const std::string& key, std::optional<bool> value);
  std::optional<bool> boolean(std::string_view key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, bool, std::less<>> values_;
};

}  // namespace platform::sim
