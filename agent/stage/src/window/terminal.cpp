#include <velloran_stage/window/terminal.hpp>

#include <velloran_stage/window.hpp>

#include "../build.hpp"

#include <string>
#include <vector>

namespace velloran_stage::window::terminal {
namespace {

using namespace build;

struct Run {
  std::string_view text;
  Color color;
  float weight;
  bool mono = true;
};

constexpr float BOLD = 680;
constexpr float REGULAR = 450;

std::vector<std::vector<Run>> transcript() {
  const Color c = oklch(0.8f, 0.085f, 212), g = oklch(0.8f, 0.13f, 152), p = oklch(0.76f, 0.11f, 305),
              y = oklch(0.84f, 0.12f, 82);
  const std::vector<Run> prompt{{"~/code/velloran", c, BOLD}, {" on ", white(0.4f), REGULAR}, {"dev", p, BOLD}};
  const Run check{"  \u2713 ", g, 700, false};
  return {
      prompt,
      {{"\u276f ", g, BOLD}, {"make release", white(0.96f), REGULAR}},
      {{"   Compiling", g, BOLD}, {" velloran v0.3.4", white(0.8f), REGULAR}},
      {{"    Finished", g, BOLD}, {" release build (optimised) in 41.27s", white(0.8f), REGULAR}},
      {},
      prompt,
      {{"\u276f ", g, BOLD}, {"sablecot run ", white(0.96f), REGULAR}, {"\"automate my whole life\"", y, REGULAR}},
      {{"  \u25c7 Planning 3 jobs\u2026", white(0.4f), REGULAR}},
      {check, {"cron  water-fern        ", white(0.8f), REGULAR}, {"daily 09:00", white(0.4f), REGULAR}},
      {check, {"cron  text-mom          ", white(0.8f), REGULAR}, {"sun 18:00", white(0.4f), REGULAR}},
      {check, {"cron  standup-bass-drop ", white(0.8f), REGULAR}, {"today 14:15", white(0.4f), REGULAR}},
      {{"  ! ", y, BOLD}, {"drywall load at 612% of rating", with_alpha(y, 0.8f), REGULAR}},
      {{"  Done in 4.2s. Have a great afternoon.", white(0.4f), REGULAR}},
      {},
      prompt,
      {{"\u276f", g, BOLD}},
      {},
  };
}

constexpr std::size_t CURSOR_LINE = 15;

}  // namespace

El terminal(bool active) {
  El bar = pad_x(h(w_full(row_c(keyed("title-bar"))), 18), 8);
  bar.push_child(lights(active));
  bar.push_child(space("lead"));
  bar.push_child(words("title", "tamsel@fernbook \u2014 ~/code/velloran", font(4.5f, 500, 6),
                       white(active ? 0.62f : 0.38f)));
  bar.push_child(space("trail"));
  // As wide as the lights, so the title sits in the middle of the window.
  bar.push_child(w(keyed("balance"), 21.4f));

  El lines = gap(column(pad(grow(w_full(keyed("lines")), 1), 8, 8, 3, 0)), 0.6f);
  const auto all = transcript();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Empty lines keep their height, so the transcript keeps its rhythm.
    El line = h(w_full(row_c(keyed("line" + std::to_string(i)))), 7.2f);
    for (std::size_t r = 0; r < all[i].size(); ++r) {
      const Run& run = all[i][r];
      line.push_child(veda::el::text(run.text)
                          .key("part" + std::to_string(r))
                          .font(font(5, run.weight, 7.2f, 0, run.mono))
                          .color(run.color)
                          .truncate_fade());
    }
    if (i == CURSOR_LINE) {
      // Filled while the window has focus, an outlined block otherwise.
      El cursor = size(keyed("cursor"), 3, 6).ml(3).border(white(0.6f), 0.5f);
      if (active) cursor.visual.background = white(0.82f);
      line.push_child(std::move(cursor));
    }
    lines.push_child(std::move(line));
  }

  El root = column(El());
  root.push_child(std::move(bar));
  root.push_child(std::move(lines));
  return root;
}

}  // namespace velloran_stage::window::terminal
