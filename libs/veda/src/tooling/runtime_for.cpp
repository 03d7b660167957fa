#include <veda/runtime/core.hpp>
#include <veda/runtime/window_requests.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/tooling/args.hpp>

#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

namespace veda::tooling {

runtime::RuntimeCore runtime_for(const std::vector<std::span<const std::uint8_t>>& fonts,
                                 const std::optional<std::string>& title, bool dark, std::function<void()> waker,
                                 float width, float height, float scale) {
  zevo_zovi::marks::mark("text.begin");
  runtime::TextBox text(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::for_window(fonts, {})));
  zevo_zovi::marks::mark("text.fonts");
  runtime::RuntimeCore core(dark, std::move(text), width, height, scale);
  if (title) core.host.title = runtime::window_requests::Title::start(core.host.title, *title);
  // A forced contrast from the environment restyles the first build.
  const bool increased = platform::preferences::increased_contrast_preset();
  if (increased != core.host.increase_contrast) {
    core.host.increase_contrast = increased;
    core.commit.rebuild = true;
  }
  if (waker) core.set_live_waker(std::move(waker));
  return core;
}

}  // namespace veda::tooling
