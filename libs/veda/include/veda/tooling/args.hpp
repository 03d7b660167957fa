#pragma once
// The developer options every framework app reads from its command line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

  // The process's own arguments, without the program name.
  static Args parse();
  static Args parse_from(const std::vector<std::string>& list);
};

}  // namespace veda::tooling::args
