// The window that replays the developer's window script, and the lines it prints.
#include <veda/window/host/host.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace veda::window::host {

namespace {
void print_lines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  flockfile(stdout);
  for (const auto& line : lines) {
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fputc('\n', stdout);
  }
  (void)std::fflush(stdout);
  funlockfile(stdout);
}
}  // namespace

void Host::attach_script(base::Instant now) {
  if (!args_.window_script) return;
  if (args_.window ? *args_.window != key_ : window_script::claimed().exchange(true)) return;
  std::ifstream in(*args_.window_script, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  auto events = in ? window_script::read_window_script(text.str())
                   : std::expected<std::vector<window_script::Event>, std::string>(
                         std::unexpected("could not read the window script " + *args_.window_script));
  if (!events) {
    std::fprintf(stderr, "veda: %s\n", events.error().c_str());
    return;
  }
  script_.emplace(std::move(*events), now);
  print_lines({"veda-script-window " + key_});
}

void Host::replay_script(base::Instant now) {
  if (!script_) return;
  auto [lines, replayed] = script_->replay(now, app_->rt_mut());
  print_lines(lines);
  if (replayed && win_) win_->request_redraw(clock_now());
}

}  // namespace veda::window::host
