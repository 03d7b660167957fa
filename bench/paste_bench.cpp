// Memory of a big paste into a single-line text field: the field of the widget kit in a
// 920 × 660 window with the built-in faces, a 5 MiB line pasted into it, a few frames drawn
// with the caret at its end, then the field closed and its text dropped. The counters are the
// resident size above the window's own before the paste: right after it (rss_paste_mb), its
// peak meanwhile (rss_peak_mb) and once the field is gone (rss_closed_mb). A pasted text
// should cost a few times its size, and nothing once it has gone (back within the size of
// the text itself). A second case times a letter typed at the end of that line, up to its
// frame.
#include "proc_memory.hpp"

#include <veda/el/el.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_kit/controls/text_input.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <malloc.h>

namespace {

using bench_memory::reset_peak;
using bench_memory::status_mb;

constexpr std::size_t PASTE_BYTES = 5u << 20;
// "A few times its size": the text once in the model, once shown, and their layouts.
constexpr double BOUND = 8.0;

struct Sheet {
  dudo_veru::TextEdit text;
  bool open = true;
};

veda::el::El sheet_view(Sheet& sheet, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.style.flow = 1;
  if (!sheet.open) return root;
  auto input = veda_kit::controls::text_input::TextInput::make(sheet.text).width(400);
  input.edit_acts.edit<Sheet>([](Sheet& s) -> dudo_veru::TextEdit& { return s.text; });
  root.push_child(std::move(input).build(veda_theme_sablecot::kit(false)).key("field"));
  return root;
}

// Words and spaces, so that the line breaks and shapes like prose.
std::string big_line() {
  std::string text;
  text.reserve(PASTE_BYTES);
  static const char* const WORDS[] = {"window ", "tile ", "workspace ", "focus ", "layout ", "column "};
  for (std::size_t i = 0; text.size() < PASTE_BYTES; ++i) text += WORDS[i % 6];
  text.resize(PASTE_BYTES);
  return text;
}

using Kit = veda::testkit::Harness<Sheet>;

// The window with the field focused and empty.
std::unique_ptr<Kit> open_sheet() {
  veda::runtime::driver::RuntimeHooks<Sheet> hooks;
  hooks.view = sheet_view;
  auto kit = std::make_unique<Kit>(Sheet{}, std::move(hooks), 920, 660, 2);
  kit->core.text =
      veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  kit->window_focus(true);
  kit->step_until_idle(60);
  kit->click("input");
  kit->step_until_idle(60);
  return kit;
}

void BM_PasteFiveMebibytes(benchmark::State& state) {
  double paste = 0, peak = 0, closed = 0;
  std::size_t shown = 0;
  for (auto _ : state) {
    std::unique_ptr<Kit> sheet = open_sheet();
    Kit& kit = *sheet;
    std::string text = big_line();
    ::malloc_trim(0);
    const double base = status_mb("VmRSS");
    reset_peak();

    kit.paste(std::move(text));
    kit.step_until_idle(60);
    for (int i = 0; i < 3; ++i) kit.step();
    paste = status_mb("VmRSS") - base;
    peak = status_mb("VmHWM") - base;
    shown = kit.app().text.text.size();

    kit.app().text = dudo_veru::TextEdit();
    kit.app().open = false;
    // The app changed outside a handler: the view is built again as a handler's change would.
    kit.core.commit.rebuild = true;
    kit.step_until_idle(60);
    ::malloc_trim(0);
    closed = status_mb("VmRSS") - base;
  }
  if (shown != PASTE_BYTES) state.SkipWithError(fmt::format("the field holds {} bytes", shown).c_str());
  const double size_mb = static_cast<double>(PASTE_BYTES) / (1 << 20);
  if (closed > size_mb)
    state.SkipWithError(fmt::format("{:.0f} MB still held once the field has gone", closed).c_str());
  else if (paste > BOUND * size_mb)
    state.SkipWithError(fmt::format("{:.0f} MB after the paste (peak {:.0f}, {:.0f} once closed), past {:.0f} × the text",
                                    paste, peak, closed, BOUND)
                            .c_str());
  state.counters["rss_paste_mb"] = paste;
  state.counters["rss_peak_mb"] = peak;
  state.counters["rss_closed_mb"] = closed;
  state.counters["text_mb"] = size_mb;
}
BENCHMARK(BM_PasteFiveMebibytes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A letter typed at the end of the pasted line, until its frame is drawn.
void BM_TypeAtEndOfFiveMebibytes(benchmark::State& state) {
  std::unique_ptr<Kit> sheet = open_sheet();
  Kit& kit = *sheet;
  kit.paste(big_line());
  kit.step_until_idle(60);
  for (auto _ : state) {
    kit.type_text("x");
    kit.step_until_idle(60);
  }
  if (kit.app().text.text.size() != PASTE_BYTES + state.iterations())
    state.SkipWithError(fmt::format("the field holds {} bytes", kit.app().text.text.size()).c_str());
}
BENCHMARK(BM_TypeAtEndOfFiveMebibytes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
