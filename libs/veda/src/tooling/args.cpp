// The developer options: parsing, the headless rule, the usage text and the exits of the
// developer tooling.
#include <veda/tooling/args.hpp>
#include <veda/tooling/script.hpp>

#include <base/debug_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>

namespace veda::tooling {

namespace {

std::mutex& extra_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& extra_cell() {
  static std::vector<std::string> extra;
  return extra;
}
bool& extra_set() {
  static bool set = false;
  return set;
}

}  // namespace

const std::vector<std::string>& extra_args() {
  std::lock_guard lock(extra_mutex());
  return extra_cell();
}

void die_no_scene(std::string_view name, const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += names[i];
  }
  args::die(fmt::format("no scene {}; scenes: {}", base::debug_quote(name), list));
}

}  // namespace veda::tooling

namespace veda::tooling::args {

namespace {

constexpr std::string_view USAGE = R"usage(usage: <app> [window]
  --snap out.png        render offscreen (no window) at --at seconds
  --scene NAME          start from a named scene (--list-scenes)
  --playground [NAME]   open App::playground at launch, at a story; headless too
  --variant N|NAME      open --playground's story on a variant (1 is the first)
                        (--snap with --playground takes only the story's stage by default;
                        --out, --video and --strip frames are the whole window)
  --whole-window        --snap with --playground takes the whole window: list, stage and side
  --crop KEY            crop --snap to the element with that key or path (with --playground,
                        one on the stage, or anywhere in the window with --whole-window)
  --at SECONDS          virtual time of the snapshot/tree (default: end of frames or script);
                        mark:NAME or mark:NAME+0.5 for a script mark's time (also --start)
  --size WxH            viewport in points      --scale N   device scale (default 2)
  --theme dark|light    system appearance
  --scroll-bars MODE    scroll bars: when-scrolling (headless default), always, automatic
  --script FILE.json    timestamped input, replayed headless (move/down/up/tap/drag, keys,
                        {"focus":false}); a key with "repeat":true is a held key's auto-repeat;
                        {"type":"mark","name":N} marks a time;
                        {"type":"shortcut","chord":"cmd+space"} presses a chord through its
                        registered global shortcut handler, never on_key;
                        an object adds "displays" and "pointer" for place() (veda-placed, --tree)
                        menu-pick with an "id" and menu-cancel answer a pop-up menu;
                        file-dialog with a "path" and file-dialog-cancel a file dialog
  --frames N --fps 60 --start S --out DIR     dump N frames from S seconds
  --video out.mp4       stream frames into ffmpeg (.mp4 H.264, .mov ProRes 4444, .webm VP9);
                        --frames N or --duration SECONDS|auto long (default auto: to the
                        script's "end" mark, or 1 s after its last event)
  --keys [CORNER]       draw keycaps for script keys and chords on frames (bottom-left default;
                        bottom, bottom-right, top-left, top, top-right); never in --tree
  --keys-theme auto|light|dark   cap colours (default auto: match the app's background)
  --pointer             draw a ripple where the script presses
  --desktop BACKDROP.png  draw every visible window at its placed frame, with corners and
                        shadows, over the backdrop (scaled to fill). The output is --size
                        points, else the script's primary display, else the backdrop's pixels
                        at --scale; script x/y are output points, keys go to the key window;
                        --window KEY picks the window --scene and --tree describe
  --strip out.png --crop x,y,w,h --every K    tile dumped frames into one image
                        (repeat --crop to stack several regions per frame; --cols N per row)
  --tree out.json       element tree with animated values
  --html out.html       the page as static HTML and CSS, at rest, for a web app's first paint
                        (no GPU); --html-widths 360,640,1000 lays it out at each width and
                        folds them into @media rules; --html-template FILE fills
                        <!-- veda:css --> and <!-- veda:body --> in FILE
  --trace out.jsonl     per-frame rects/opacity in motion-lint JSONL, with the tracks each frame
                        sampled (tk) and why it was animating (quality.why)
  --trace-all           trace unkeyed elements too, by path
  --native             trace native submissions; --frames N stops after N frames
  --realtime            headless: hold each frame until the wall clock reaches its time, and
                        print "veda-mark NAME T" as the script passes each mark,
                        and run on_ready after the first frame, as a window does
  --window-script FILE.json   a real window replays the script's input on the wall clock from its
                        first drawn frame (the same events --script takes) and ignores the
                        system's pointer while it does: the --window KEY window, else the first;
                        prints "veda-script-window KEY", "veda-mark NAME T ELAPSED", then
                        "veda-script-done T ELAPSED", or "veda-script-error T ELAPSED WHY" and
                        stops replaying (also when no frame is drawn within 10 s); a relaunch
                        drops it. It cannot show: the system's pointer messages (WM_MOUSEMOVE,
                        WM_MOUSEWHEEL) and their DPI and delta scaling, the system cursor and the
                        system's own hover tracking, the custom caption buttons, overlay windows,
                        the low-level mouse hook and press_point, or an engine's native windows
                        (its dialogs, DevTools)
  --first-pixels        report when the first GPU-complete offscreen pixels are readable
  --window KEY         select a window for headless tools (run_windows, App::window)
  --list-windows       list window keys using a deterministic virtual display
  --chrome              draw where macOS puts the traffic lights; list elements overlapping them
  --cpu-boot DIR        also paint the --snap frame on the CPU, as a window's first frame before
                        its GPU: DIR gets draw.bin, cpu.png and gpu.png, and the run prints
                        veda-cpu-boot {json} (stage times, drift); --cpu-boot-threads N (6)
  other arguments are passed to the app (veda::tooling::extra_args))usage";

std::string_view trim(std::string_view s) {
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const auto from = s.find_first_not_of(SPACE);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(SPACE) - from + 1);
}

// The whole text as a float: an optional sign, digits, a fraction, an exponent, "inf",
// "infinity" or "nan" in any case.
template <class F>
std::optional<F> read_float(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  F value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the type's range reads as an infinity, below it as zero.
    const bool negative = s.starts_with('-');
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    if (tiny) return negative ? -F(0) : F(0);
    return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
  }
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

double number(std::string_view value) {
  if (auto v = read_float<double>(trim(value))) return *v;
  die(fmt::format("not a number: {}", value));
}

// Toward zero; negative and NaN give 0, beyond the range the largest count.
std::uint64_t count_of(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::optional<float> positive_float(std::string_view s) {
  auto v = read_float<float>(trim(s));
  if (!v || !std::isfinite(*v) || !(*v > 0)) return std::nullopt;
  return v;
}

// A value of more than four bytes after "mark:" names a script mark.
std::optional<std::string> mark_of(std::string_view value) {
  if (value.size() > 4 && value.starts_with("mark:")) return std::string(value.substr(5));
  return std::nullopt;
}

std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(by);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> list;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    list.emplace_back(all, at, end - at);
    at = end + 1;
  }
  if (!list.empty()) list.erase(list.begin());  // the program's own name
  return list;
}

[[noreturn]] void leave(std::string_view text, int status) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  // Progress lines on standard output must not be lost; nothing else runs down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

std::string_view usage() { return USAGE; }

void die(std::string_view message) { leave(message, 2); }

void started(const std::expected<void, std::string>& result) {
  if (!result) leave(result.error(), 1);
}

bool headless(const Args& a) {
  if (a.snap || a.tree || a.html || a.video || a.strip || a.list_scenes || a.first_pixels || a.list_windows ||
      a.desktop)
    return true;
  // These also describe a traced real window, which --native asks for.
  return !a.native && (a.script || a.trace || a.frames || a.duration || a.out);
}

Args Args::parse() { return parse_from(process_arguments()); }

Args Args::parse_from(const std::vector<std::string>& list) {
  auto [args, extra] = parse_split(list);
  std::lock_guard lock(extra_mutex());
  if (!extra_set()) {
    extra_set() = true;
    extra_cell() = std::move(extra);
  }
  return args;
}

Args Args::parse_process() { return parse_split(process_arguments()).first; }

std::pair<Args, std::vector<std::string>> Args::parse_split(const std::vector<std::string>& list) {
  Args a;
  std::vector<std::string> extra;
  const struct {
    std::string_view name;
    std::optional<std::string> Args::* field;
  } texts[] = {
      {"--snap", &Args::snap},       {"--scene", &Args::scene},
      {"--theme", &Args::theme},     {"--script", &Args::script},
      {"--out", &Args::out},         {"--tree", &Args::tree},
      {"--trace", &Args::trace},     {"--strip", &Args::strip},
      {"--window", &Args::window},   {"--video", &Args::video},
      {"--desktop", &Args::desktop}, {"--variant", &Args::variant},
      {"--html", &Args::html},       {"--html-template", &Args::html_template},
      {"--window-script", &Args::window_script}, {"--cpu-boot", &Args::cpu_boot},
  };
  const struct {
    std::string_view name;
    bool Args::* field;
  } flags[] = {
      {"--native", &Args::native},           {"--trace-all", &Args::trace_all},
      {"--list-scenes", &Args::list_scenes}, {"--first-pixels", &Args::first_pixels},
      {"--list-windows", &Args::list_windows}, {"--chrome", &Args::chrome},
      {"--pointer", &Args::pointer},         {"--whole-window", &Args::whole_window},
      {"--realtime", &Args::realtime},
  };
  const struct {
    std::string_view name;
    std::size_t Args::* field;
  } counts[] = {{"--every", &Args::every}, {"--cols", &Args::cols}, {"--cpu-boot-threads", &Args::cpu_boot_threads}};
  constexpr std::pair<std::string_view, KeysCorner> CORNERS[] = {
      {"bottom-left", KeysCorner::BottomLeft}, {"bottom", KeysCorner::Bottom}, {"bottom-right", KeysCorner::BottomRight},
      {"top-left", KeysCorner::TopLeft},       {"top", KeysCorner::Top},       {"top-right", KeysCorner::TopRight},
  };

  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view arg = list[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= list.size()) die(fmt::format("{} needs a value", arg));
      return list[++i];
    };
    if (arg == "--help" || arg == "-h") leave(USAGE, 0);
    bool known = false;
    for (const auto& t : texts)
      if (arg == t.name) {
        a.*t.field = value();
        known = true;
        break;
      }
    for (const auto& f : flags)
      if (!known && arg == f.name) {
        a.*f.field = true;
        known = true;
        break;
      }
    for (const auto& c : counts)
      if (!known && arg == c.name) {
        a.*c.field = std::max<std::uint64_t>(count_of(number(value())), 1);
        known = true;
        break;
      }
    if (known) continue;
    if (arg == "--playground") {
      if (i + 1 < list.size() && !std::string_view(list[i + 1]).starts_with("--")) a.playground = list[++i];
      else a.playground = std::optional<std::string>();
    } else if (arg == "--crop") {
      const std::string& v = value();
      std::array<float, 4> rect{};
      const auto parts = split(v, ',');
      bool numbers = parts.size() == 4;
      for (std::size_t k = 0; numbers && k < 4; ++k) {
        const auto f = read_float<float>(trim(parts[k]));
        if (f) rect[k] = *f;
        else numbers = false;
      }
      if (numbers) a.crop.push_back(rect);
      else if (v.find(',') != std::string::npos) die("--crop is x,y,w,h in points, or an element's key or path");
      else a.crop_key = v;
    } else if (arg == "--at") {
      const std::string& v = value();
      if (auto mark = mark_of(v)) {
        a.at_mark = std::move(mark);
        a.at.reset();
      } else {
        a.at = number(v);
        a.at_mark.reset();
      }
    } else if (arg == "--start") {
      const std::string& v = value();
      if (auto mark = mark_of(v)) {
        a.start_mark = std::move(mark);
      } else {
        a.start = number(v);
        a.start_mark.reset();
      }
    } else if (arg == "--fps") {
      a.fps = number(value());
    } else if (arg == "--frames") {
      a.frames = count_of(number(value()));
    } else if (arg == "--duration") {
      const std::string& v = value();
      if (v == "auto") a.duration = std::optional<double>();
      else a.duration = number(v);
    } else if (arg == "--size") {
      const std::string& v = value();
      const auto x = v.find('x');
      std::optional<float> w, h;
      if (x != std::string::npos) {
        w = positive_float(std::string_view(v).substr(0, x));
        h = positive_float(std::string_view(v).substr(x + 1));
      }
      if (!w || !h) die(fmt::format("--size is WxH, both above 0: {}", v));
      a.size = std::pair{*w, *h};
    } else if (arg == "--scale") {
      const std::string& v = value();
      const auto s = positive_float(v);
      if (!s) die(fmt::format("--scale is a number above 0: {}", v));
      a.scale = s;
    } else if (arg == "--scroll-bars") {
      const std::string& v = value();
      const std::string_view mode = trim(v);
      if (mode == "when-scrolling") a.scroll_bars = ScrollBars::WhenScrolling;
      else if (mode == "always") a.scroll_bars = ScrollBars::Always;
      else if (mode == "automatic" || mode == "auto") a.scroll_bars = ScrollBars::Automatic;
      else die(fmt::format("--scroll-bars is when-scrolling, always or automatic: {}", v));
    } else if (arg == "--keys-theme") {
      const std::string& v = value();
      if (v == "light") a.keys_theme = KeysTheme::Light;
      else if (v == "dark") a.keys_theme = KeysTheme::Dark;
      else if (v == "auto") a.keys_theme = KeysTheme::Auto;
      else die("--keys-theme is auto, light or dark");
    } else if (arg == "--keys") {
      a.keys = KeysCorner::BottomLeft;
      if (i + 1 < list.size())
        for (const auto& [name, corner] : CORNERS)
          if (list[i + 1] == name) {
            a.keys = corner;
            ++i;
            break;
          }
    } else if (arg == "--html-widths") {
      const std::string& v = value();
      std::vector<float> widths;
      for (const auto piece : split(v, ',')) {
        const auto w = positive_float(piece);
        if (!w) die(fmt::format("--html-widths is a list of widths above 0: {}", v));
        widths.push_back(*w);
      }
      a.html_widths = std::move(widths);
    } else if (arg == "--hot" || arg == "--hot-control" || arg == "--snap-on-patch") {
      die("live editing requires the veda/hot feature; use scripts/veda-dev");
    } else {
      extra.push_back(list[i]);
    }
  }

  if (a.variant && !a.playground) die("--variant needs --playground");
  if (a.crop_key && !a.snap) die("--crop KEY needs --snap");
  if (a.whole_window) {
    if (!a.playground || !a.snap) die("--whole-window needs --playground and --snap");
  } else if (a.cpu_boot && !a.snap) {
    die("--cpu-boot needs --snap");
  }
  if (a.window_script) {
    if (headless(a))
      die("--window-script replays in a real window: it does not combine with a headless run (--script, --snap, "
          "--tree, ...)");
    (void)read_window_script(a);
  }
  return {std::move(a), std::move(extra)};
}

bool is_headless() {
  static const bool HEADLESS = headless(Args::parse_process());
  return HEADLESS;
}

std::vector<std::string> without_relaunch_drops(std::vector<std::string> list) {
  constexpr std::string_view OPTION = "--window-script";
  std::vector<std::string> kept;
  kept.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view arg = list[i];
    if (arg == OPTION) {
      ++i;  // and its file
      continue;
    }
    if (arg.size() > OPTION.size() && arg.starts_with(OPTION) && arg[OPTION.size()] == '=') continue;
    kept.push_back(std::move(list[i]));
  }
  return kept;
}

}  // namespace veda::tooling::args
