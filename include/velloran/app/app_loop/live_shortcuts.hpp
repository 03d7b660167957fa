#pragma once
// Holding the global hotkeys while the settings window records a shortcut or the setup
// tour practises them, with a changed table waiting to be applied afterwards.
#include <velloran/app/messages.hpp>
#include <velloran/macos/hotkeys.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>

#include <platform/carbon_events.hpp>
#include <platform/input_sources.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace velloran::app::app_loop::live_shortcuts {

struct NotHeld {
  bool operator==(const NotHeld&) const = default;
};
// Hotkeys dropped for a hold; no change waits.
struct Held {
  bool operator==(const Held&) const = default;
};
// Hotkeys dropped for a hold; this table was saved meanwhile and waits.
struct HeldWithChange {
  shortcuts::Shortcuts shortcuts;
  bool operator==(const HeldWithChange&) const = default;
};

using HotkeyHold = std::variant<NotHeld, Held, HeldWithChange>;

// How a live change of the shortcut table went.
struct Applied {
  bool operator==(const Applied&) const = default;
};
// The new table was refused (its error); the previous one is registered.
struct RolledBack {
  std::string error;
  bool operator==(const RolledBack&) const = default;
};
// Neither table could be registered: no hotkeys remain.
struct Failed {
  std::string rollback_error;
  std::optional<std::string> error;  // the new table's, when it got that far
  bool operator==(const Failed&) const = default;
};
using RollbackOutcome = std::variant<Applied, RolledBack, Failed>;

// Where hotkeys are planned and registered.
struct HotkeyServices {
  platform::tis::InputSources& input_sources;
  platform::carbon::EventManager& events;
};

// Replaces the installed hotkeys by the new table's, going back to the current table's
// when the new one cannot be registered. `current` becomes `next` only on Applied.
// `clear_delivery_check` runs whenever the installed hotkeys are dropped.
RollbackOutcome apply_with_rollback(shortcuts::Shortcuts& current, std::optional<hotkeys::Hotkeys>& installed,
                                    const shortcuts::Shortcuts& next,
                                    std::span<const workspace::WorkspaceId> workspaces, const ActionSender& sender,
                                    const HotkeyServices& services, const std::function<void()>& clear_delivery_check);

}  // namespace velloran::app::app_loop::live_shortcuts
