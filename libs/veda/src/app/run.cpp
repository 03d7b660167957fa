#include <veda/app/run.hpp>
#include <veda/tooling/args.hpp>

#include <veda_gpu/backend.hpp>

#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>

namespace veda::tooling::args {
namespace {

// The options' values follow them; a value is missing when the list ends or the next entry
// is itself an option.
std::optional<std::string> value_after(const std::vector<std::string>& list, std::size_t& i) {
  if (i + 1 < list.size() && !std::string_view(list[i + 1]).starts_with("--")) return list[++i];
  return std::nullopt;
}

}  // namespace

Args Args::parse() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> list;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    list.emplace_back(all, at, end - at);
    at = end + 1;
  }
  if (!list.empty()) list.erase(list.begin());  // the program's own name
  return parse_from(list);
}

// The options this build reads: the ones that decide whether it can serve the run.
Args Args::parse_from(const std::vector<std::string>& list) {
  Args a;
  const struct {
    std::string_view name;
    std::optional<std::string> Args::* field;
  } texts[] = {
      {"--snap", &Args::snap},   {"--tree", &Args::tree},       {"--html", &Args::html},
      {"--video", &Args::video}, {"--desktop", &Args::desktop}, {"--strip", &Args::strip},
      {"--script", &Args::script}, {"--trace", &Args::trace},   {"--out", &Args::out},
      {"--scene", &Args::scene}, {"--window", &Args::window}, {"--theme", &Args::theme},
      {"--window-script", &Args::window_script},
  };
  const struct {
    std::string_view name;
    bool Args::* field;
  } flags[] = {
      {"--native", &Args::native},
      {"--list-scenes", &Args::list_scenes},
      {"--first-pixels", &Args::first_pixels},
      {"--list-windows", &Args::list_windows},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view arg = list[i];
    bool known = false;
    for (const auto& t : texts)
      if (arg == t.name) {
        a.*t.field = value_after(list, i).value_or(std::string());
        known = true;
      }
    for (const auto& f : flags)
      if (arg == f.name) {
        a.*f.field = true;
        known = true;
      }
    if (known) continue;
    if (arg == "--frames") {
      // A missing or unreadable count still asks for frames.
      std::uint64_t count = 0;
      if (auto v = value_after(list, i)) std::from_chars(v->data(), v->data() + v->size(), count);
      a.frames = count;
    } else if (arg == "--size") {
      // WIDTHxHEIGHT in points; an unreadable value is no size.
      a.size.reset();
      if (auto v = value_after(list, i)) {
        const auto x = v->find('x');
        float w = 0, h = 0;
        if (x != std::string::npos &&
            std::from_chars(v->data(), v->data() + x, w).ec == std::errc() &&
            std::from_chars(v->data() + x + 1, v->data() + v->size(), h).ec == std::errc())
          a.size = std::pair{w, h};
      }
    } else if (arg == "--duration") {
      std::optional<double> seconds;
      if (auto v = value_after(list, i); v && *v != "auto") {
        double d = 0;
        if (std::from_chars(v->data(), v->data() + v->size(), d).ec == std::errc()) seconds = d;
      }
      a.duration = seconds;
    }
  }
  return a;
}

}  // namespace veda::tooling::args

namespace veda::app {

namespace {

// Text finds system fonts through the process's finder. One already installed (a test's
// fake) is left alone; otherwise the system's is made once and kept for the process.
void install_font_finder() {
  namespace core_text = rivi_rodu::fonts::system_fonts::core_text;
  if (core_text::finder() != nullptr) return;
  static platform::fonts::FontconfigFinder system_finder{platform::fonts::FontconfigFinder::Settings{}};
  core_text::use_finder(&system_finder);
}

}  // namespace

std::optional<std::string> tooling_error(const tooling::args::Args& a) {
  const bool headless = a.snap || a.tree || a.html || a.video || a.desktop || a.strip || a.list_scenes ||
                        a.first_pixels || a.list_windows;
  // These also drive a native run, so they count only without --native.
  const bool scripted = a.frames || a.duration || a.script || a.trace || a.out;
  if (!headless && (!scripted || a.native)) return std::nullopt;
  return std::string(
      "this build has no agent tooling (--snap, --tree, --script, --trace, --strip, --video, ...): a release "
      "build has these options only with Veda's tooling feature switched on; debug builds always have them");
}

void choose_gpu_backend(std::uint8_t choice) { veda_gpu::backend::set_app_byte(choice); }

std::expected<void, std::string> run_app(const std::optional<std::vector<std::string>>& list,
                                         window::event_loop::SpecFactory factory, bool accessory) {
  const tooling::args::Args args = list ? tooling::args::Args::parse_from(*list) : tooling::args::Args::parse();
  if (auto error = tooling_error(args)) return std::unexpected(std::move(*error));
  install_font_finder();
  return window::event_loop::run_configured(std::move(factory), args, accessory);
}

}  // namespace veda::app
