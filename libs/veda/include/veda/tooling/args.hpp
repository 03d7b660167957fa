#pragma once
// The developer options every framework app reads from its command line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::tooling::args {

enum class KeysTheme : std::uint8_t { Light, Dark, Auto };
enum class ScrollBars : std::uint8_t { Automatic, WhenScrolling, Always };
enum class KeysCorner : std::uint8_t { BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };

// One parse of the command line; each option absent or at its default unless given.
struct Args {
  std::optional<std::string> snap;
  std::optional<std::string> scene;
  std::optional<std::string> theme;
  std::optional<std::string> script;
  std::optional<std::string> out;
  std::optional<std::string> tree;
  std::optional<std::string> trace;
  std::optional<std::string> strip;
  std::optional<std::string> window;
  std::optional<std::string> video;
  std::optional<std::string> desktop;
  std::optional<std::string> variant;
  std::optional<std::string> html;
  std::optional<std::string> html_template;
  std::optional<std::string> window_script;
  std::optional<std::string> cpu_boot;
  std::optional<std::string> at_mark;     // --at mark:NAME
  std::optional<std::string> start_mark;  // --start mark:NAME
  std::optional<std::string> crop_key;    // --crop KEY
  // Not given; given without a story (an empty inner value); given with one.
  std::optional<std::optional<std::string>> playground;
  std::optional<double> at;
  double start = 0;
  double fps = 60;
  std::optional<std::uint64_t> frames;
  // Not given; "auto" (an empty inner value); seconds.
  std::optional<std::optional<double>> duration;
  std::size_t every = 1;
  std::size_t cols = 10;
  std::size_t cpu_boot_threads = 6;
  std::optional<std::pair<float, float>> size;  // width, height in points
  std::optional<float> scale;
  std::vector<std::array<float, 4>> crop;  // x, y, width, height in points
  std::vector<float> html_widths;
  bool native = false;
  bool trace_all = false;
  bool list_scenes = false;
  bool first_pixels = false;
  bool list_windows = false;
  bool chrome = false;
  bool pointer = false;
  bool whole_window = false;
  bool realtime = false;
  KeysTheme keys_theme = KeysTheme::Auto;
  std::optional<ScrollBars> scroll_bars;
  std::optional<KeysCorner> keys;

  bool operator==(const Args&) const = default;

  // The process's own arguments, without the program name, through parse_from.
  static Args parse();
  // Parses a list; its extra arguments become the process's when none were kept yet.
  static Args parse_from(const std::vector<std::string>& list);
  // The parser: the options and the arguments that are none of them, in order. A usage
  // error ends the process (die); --help and -h print the usage and end it with status 0.
  static std::pair<Args, std::vector<std::string>> parse_split(const std::vector<std::string>& list);
  // The process's own arguments; their extra arguments are dropped.
  static Args parse_process();
};

// Whether the options ask for one of the headless tools.
bool headless(const Args& args);
// Parses the process's arguments once and answers, for the life of the process, whether this
// is a headless run.
bool is_headless();
// The text --help prints (without the newline that follows it).
std::string_view usage();
// A relaunch's arguments without --window-script and its file, so the script is not replayed.
std::vector<std::string> without_relaunch_drops(std::vector<std::string> list);
// Ends the process with status 1 when the app entry failed.
void started(const std::expected<void, std::string>& result);
// A usage error: the message on standard error, status 2.
[[noreturn]] void die(std::string_view message);

}  // namespace veda::tooling::args

namespace veda::tooling {

// The runtime of one window: its text system from the fonts, the core at that size and scale,
// the window's title, a contrast the environment forces, and the waker live values wake it
// through (none: installed later).
runtime::RuntimeCore runtime_for(const std::vector<std::span<const std::uint8_t>>& fonts,
                                 const std::optional<std::string>& title, bool dark, std::function<void()> waker,
                                 float width, float height, float scale);

// The extra arguments of the first parse_from; empty until then.
const std::vector<std::string>& extra_args();

// The --scene option applied to the app's state: the first scene of that name prepares it;
// an unknown name ends the process with the scene list.
template <class S>
struct NamedScene {
  std::string name;
  std::function<S(S)> prepare;
};

[[noreturn]] void die_no_scene(std::string_view name, const std::vector<std::string_view>& names);

template <class S>
S with_scene(const std::vector<NamedScene<S>>& scenes, S state, const std::optional<std::string>& name) {
  if (!name) return state;
  for (const auto& scene : scenes)
    if (scene.name == *name) return scene.prepare(std::move(state));
  std::vector<std::string_view> names;
  names.reserve(scenes.size());
  for (const auto& scene : scenes) names.emplace_back(scene.name);
  die_no_scene(*name, names);
}

}  // namespace veda::tooling
