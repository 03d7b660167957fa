#include <veda/host/app/run.hpp>
#include <veda/tooling/args.hpp>

#include <veda_gpu/backend.hpp>

#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>

namespace veda::app {

namespace {

// Text finds system fonts through the process's finder. One already installed (a test's
// fake) is left alone; otherwise the system's is made once and kept for the process.
void install_font_finder() {
  namespace core_text = rivi_rodu::fonts::system_fonts::core_text;
  if (core_text::finder() != nullptr) return;
  static ::platform::fonts::FontconfigFinder system_finder{::platform::fonts::FontconfigFinder::Settings{}};
  core_text::use_finder(&system_finder);
}

}  // namespace

std::optional<std::string> tooling_error(const tooling::args::Args& a) {
  if (!tooling::args::headless(a)) return std::nullopt;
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
