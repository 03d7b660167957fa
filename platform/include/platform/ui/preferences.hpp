#pragma once
// The user's input settings the framework's windows follow, as the system gives them: the
// double-click interval, whether the keyboard reaches every control and which desktop's
// editing keys text fields take. Read where a window host is built; the installed source
// answers, else the X desktop's while the X11 loop runs, else the simulated desktop's.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace platform::ui::preferences {

// The interval the system gives when it says none, in seconds.
inline constexpr double DEFAULT_DOUBLE_CLICK_INTERVAL = 0.5;

class Preferences {
 public:
  virtual ~Preferences() = default;
  // The longest time between the clicks of a double click, in seconds.
  virtual double double_click_interval() = 0;
  // Whether Tab moves focus to every control, not only to text fields and lists.
  virtual bool full_keyboard_access() = 0;
  // Whether text fields take the Linux desktop's editing keys (Ctrl is the command key, with
  // the bindings GTK and Qt have) rather than macOS's (Command chords, Control as in Emacs).
  virtual bool linux_text_keys() = 0;
};

// Answers set by a test, with a count of reads.
class SimPreferences final : public Preferences {
 public:
  double interval = DEFAULT_DOUBLE_CLICK_INTERVAL;
  bool keyboard_access = false;
  bool linux_keys = false;
  std::uint32_t reads = 0;
  double double_click_interval() override {
    ++reads;
    return interval;
  }
  bool full_keyboard_access() override {
    ++reads;
    return keyboard_access;
  }
  bool linux_text_keys() override {
    ++reads;
    return linux_keys;
  }
};

// The installed source; while none is, the X desktop's when the X11 loop runs, else the
// simulated desktop's (a `SimPreferences` as built). Main thread.
Preferences& current();
// Installs a source that outlives its use; null goes back to the desktop's.
void install(Preferences* source);
// Whether the X desktop's answers stand in for an installed source: on while the X11 loop
// runs, which sets it as it opens and clears it as it ends.
void use_x11_desktop(bool on);

// The X desktop's answers: "Net/DoubleClickTime" from the running XSETTINGS manager, else the
// default. Linux toolkits move focus through every control and edit text with Ctrl chords,
// so full keyboard access and the Linux editing keys are on.
class X11Preferences final : public Preferences {
 public:
  double double_click_interval() override;
  bool full_keyboard_access() override { return true; }
  bool linux_text_keys() override { return true; }
};

// One XSETTINGS value: an integer, a string or a colour (red, green, blue, alpha).
using XSetting = std::variant<std::int32_t, std::string, std::array<std::uint16_t, 4>>;
// The settings of an "_XSETTINGS_SETTINGS" property's bytes by name; none when they are
// malformed (truncated, an unknown type or byte order).
std::optional<std::map<std::string, XSetting>> parse_xsettings(std::span<const std::uint8_t> bytes);
// The XSETTINGS manager's settings of the display's default screen; none without a manager.
std::optional<std::map<std::string, XSetting>> read_xsettings(void* x_display);

}  // namespace platform::ui::preferences
