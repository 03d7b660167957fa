#pragma once
// What a window host keeps for the keyboard, the input method and the clipboard: the
// modifier state last reported, the input method's sync record and bridge, and the window's
// clipboard client.
#include <veda/host/clipboard/client.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/input/secure_input.hpp>
#include <veda/host/platform/ime_bridge.hpp>

#include <platform/ui/secure_input.hpp>

#include <cstdint>
#include <memory>

namespace veda::window::host {

struct HostInput {
  std::uint32_t modifiers = 0;  // the windowing layer's modifier bits
  std::uint8_t ime_allowance = 0;
  input::host_events::ImeSync ime_sync;
  platform::ime_bridge::ImeBridge ime_bridge;
  bool ime_when_fresh = false;  // sync the input method once the runtime has no pending work
  clipboard::Client clipboard;
  // On only while the focused window's focused field is a password field.
  std::unique_ptr<::platform::ui::SecureEventInput> secure_system = ::platform::ui::system_secure_event_input();
  input::secure_input::SecureInput secure{*secure_system};
};

}  // namespace veda::window::host
