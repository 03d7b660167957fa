#pragma once
// Global hotkeys: the shortcut set resolved against the keyboard layout in use (planning)
// and registered with the event manager (installation). Main thread only.
#include <velloran/app/messages.hpp>
#include <velloran/macos/keyboard_layout.hpp>
#include <velloran/shortcuts.hpp>

#include <platform/carbon_events.hpp>
#include <platform/input_sources.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velloran::hotkeys {

// The four-character code hotkeys of this program carry.
inline constexpr platform::carbon::FourCharCode SIGNATURE = platform::carbon::four_char_code("VLRN");

struct Registration {
  std::string description;
  app::WorkerAction action;
  std::uint32_t key_code = 0;
  std::uint32_t modifiers = 0;  // Carbon bits
  bool operator==(const Registration&) const = default;
};

class Hotkeys;

struct HotkeyPlan {
  std::vector<Registration> registrations;
  keyboard_layout::LayoutFingerprint fingerprint;
  std::vector<std::string> skipped;

  // `enabled` are the workspaces enabled on a managed display.
  static std::expected<HotkeyPlan, std::string> current(platform::tis::InputSources& tis,
                                                        std::span<const workspace::WorkspaceId> enabled,
                                                        const shortcuts::Shortcuts& shortcuts);
  // Made for the same keyboard layout as the installed hotkeys.
  bool matches(const Hotkeys& installed) const;
};

// (key code, Carbon modifiers)
using KeyPair = std::pair<std::uint32_t, std::uint32_t>;

struct PlanBuilder {
  std::vector<Registration> registrations;
  std::vector<std::string> skipped;
  const keyboard_layout::LayoutSnapshot& layout;
  std::set<KeyPair> taken;
  std::set<KeyPair> claimed;

  // A built-in shortcut: gives way to a configured binding's key, skips taken keys.
  void push(const keyboard_layout::LogicalKey& key, std::uint32_t bits, app::WorkerAction action,
            std::string description);
};

std::uint32_t carbon_bits(const shortcuts::Modifiers& modifiers);
// What the worker runs for a configured command.
app::WorkerAction worker_action(const shortcuts::Command& command);

// Lives in its own allocation: its address is the handler's user data.
struct HandlerContext {
  app::ActionSender sender;
  platform::carbon::EventManager* events = nullptr;  // for reading event parameters
};

// The event-manager callback: a press of one of our hotkeys becomes an Action. Events it
// cannot read, or of another signature, go on to the next handler.
platform::carbon::OSStatus hotkey_handler(platform::carbon::EventHandlerCallRef next,
                                          platform::carbon::EventRef event, void* user_data);

class Hotkeys {
 public:
  static std::expected<Hotkeys, std::string> install(platform::carbon::EventManager& events, app::ActionSender sender,
                                                     HotkeyPlan plan);
  Hotkeys(Hotkeys&& other) noexcept;
  Hotkeys& operator=(Hotkeys&& other) noexcept;
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;
  // Unregisters every hotkey and removes the handler.
  ~Hotkeys();

  std::expected<bool, std::string> matches_current_layout(platform::tis::InputSources& tis) const;

  const keyboard_layout::LayoutFingerprint& fingerprint() const { return fingerprint_; }
  // A registration's index is its hotkey identifier.
  const std::vector<Registration>& registered() const { return registered_; }
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  explicit Hotkeys(platform::carbon::EventManager& events) : events_(&events) {}
  void release();

  platform::carbon::EventManager* events_ = nullptr;
  std::vector<platform::carbon::EventHotKeyRef> refs_;
  keyboard_layout::LayoutFingerprint fingerprint_;
  std::vector<Registration> registered_;
  std::vector<std::string> skipped_;
  platform::carbon::EventHandlerRef handler_ = 0;
  std::unique_ptr<HandlerContext> context_;
};

// The (key code, Carbon modifiers) the chord would be registered with on the current layout.
std::optional<KeyPair> key_press(platform::tis::InputSources& tis, const shortcuts::Chord& chord);

}  // namespace velloran::hotkeys
