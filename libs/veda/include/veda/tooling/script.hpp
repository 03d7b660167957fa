#pragma once
// Window scripts: timed input steps read from JSON, in the order a replay delivers them.
#include <veda/el/clipboard/content.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <veda/tooling/window/file_drop.hpp>

#include <base/json_fwd.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/keys.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veda::tooling::args {
struct Args;
}
namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::driver {
class AppDriver;
}

namespace veda::tooling {

using Phase = ::veda::input::canvas_input::GesturePhase;

// Where an event happens: a point, an element by key or path, or an offset from where the
// window last delivered scripted input.
struct Target {
  struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Element {
    std::string key;
    bool operator==(const Element&) const = default;
  };
  struct Here {
    float dx = 0, dy = 0;
    bool operator==(const Here&) const = default;
  };
  std::variant<Point, Element, Here> v = Here{};
  bool operator==(const Target&) const = default;
};

namespace kind {
struct Mark {
  std::string name;
  bool operator==(const Mark&) const = default;
};
struct Focus {
  bool gained = false;
  bool operator==(const Focus&) const = default;
};
struct Reopen {
  bool operator==(const Reopen&) const = default;
};
struct OpenUrl {
  std::string url;
  bool operator==(const OpenUrl&) const = default;
};
struct Menu {
  std::string text;
  bool operator==(const Menu&) const = default;
};
struct PopupMenu {
  std::optional<std::string> id;  // none cancels
  bool operator==(const PopupMenu&) const = default;
};
struct FileDialog {
  std::optional<std::string> path;  // none cancels
  bool operator==(const FileDialog&) const = default;
};
struct Physical {
  ::veda::input::PhysicalInput input;
  bool operator==(const Physical&) const = default;
};
struct Shortcut {
  shortcuts::parse::Shortcut chord;
  bool operator==(const Shortcut&) const = default;
};
template <int N>
struct Plain {
  bool operator==(const Plain&) const = default;
};
using Move = Plain<9>;
using Down = Plain<10>;
using Up = Plain<11>;
using SecondaryDown = Plain<12>;
using SecondaryUp = Plain<13>;
struct Key {
  dudo_veru::keys::KeyEvent event;
  bool repeat = false;
  bool operator==(const Key&) const = default;
};
struct PhysicalKey {
  ::veda::input::PhysicalInput input;
  dudo_veru::keys::KeyEvent event;
  std::optional<char32_t> base;
  bool operator==(const PhysicalKey&) const = default;
};
struct Paste {
  clipboard::ClipboardContent content;
};
struct Ime {
  dudo_veru::ime::Ime ime;
  bool operator==(const Ime&) const = default;
};
struct Wheel {
  float dx = 0, dy = 0;
  bool operator==(const Wheel&) const = default;
};
struct Fling {
  float vx = 0, vy = 0;
  bool operator==(const Fling&) const = default;
};
struct Files {
  window::file_drop::FileStep step;
  bool operator==(const Files&) const = default;
};
struct WheelEvent {
  float dx = 0, dy = 0;
  Phase phase = Phase::Moved;
  dudo_veru::keys::Mods mods;
  bool precise = true;
  bool notch = false;
  bool operator==(const WheelEvent&) const = default;
};
struct Magnify {
  float delta = 0;
  Phase phase = Phase::Moved;
  bool operator==(const Magnify&) const = default;
};
struct Rotate {
  float degrees = 0;
  Phase phase = Phase::Moved;
  bool operator==(const Rotate&) const = default;
};
using SmartMagnify = Plain<24>;
struct ButtonDown {
  std::uint16_t code = 0;  // 2 middle, 3 back, 4 forward
  bool operator==(const ButtonDown&) const = default;
};
struct ButtonUp {
  std::uint16_t code = 0;
  bool operator==(const ButtonUp&) const = default;
};
struct KeyUp {
  dudo_veru::keys::KeyEvent event;
  bool operator==(const KeyUp&) const = default;
};
struct Resize {
  float dw = 0, dh = 0;  // totals since the step began
  bool operator==(const Resize&) const = default;
};
}  // namespace kind

// One event kind with its payload; tag() is its number.
struct Kind {
  std::variant<kind::Mark, kind::Focus, kind::Reopen, kind::OpenUrl, kind::Menu, kind::PopupMenu, kind::FileDialog,
               kind::Physical, kind::Shortcut, kind::Move, kind::Down, kind::Up, kind::SecondaryDown,
               kind::SecondaryUp, kind::Key, kind::PhysicalKey, kind::Paste, kind::Ime, kind::Wheel, kind::Fling,
               kind::Files, kind::WheelEvent, kind::Magnify, kind::Rotate, kind::SmartMagnify, kind::ButtonDown,
               kind::ButtonUp, kind::KeyUp, kind::Resize>
      v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
};

// The name of a kind, as progress lines show it.
std::string_view kind_name(const Kind& kind);

// One timed event: seconds from the script's start.
struct Ev {
  double t = 0;
  Target at;
  Kind kind;
};

// The --window-script file's events, none without the option; an unreadable or bad file ends
// the process (status 2).
std::optional<std::vector<Ev>> read_window_script(const args::Args& args);
// A script document: an array of steps, or an object with "events".
std::vector<Ev> load_script(const nlohmann::json& doc);
// A step's gesture phase.
Phase script_phase(const nlohmann::json& step);

// Delivers one event to a window's runtime at the point (in points, resolved by the host);
// false for the kinds the host handles or reports itself (marks, reopen, links, menus, pop-up
// and file-dialog answers, shortcuts, resizes).
bool script_input(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, const Kind& kind,
                  std::array<float, 2> point);

namespace script {
// The steps' events, sorted by time; equal times keep their order.
std::vector<Ev> parse_script(const nlohmann::json& steps);
// Clipboard content from "text", "html", "rtf" and a "png" file.
clipboard::ClipboardContent paste_content(const nlohmann::json& object);
}  // namespace script

}  // namespace veda::tooling
