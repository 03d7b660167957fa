// The window that replays the developer's window script, and the lines it prints.
#include <veda/host/window/host/host.hpp>

#include <cstdio>
#include <tuple>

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
  // The options were checked at start-up; a file that went bad since ends the process alike.
  auto events = tooling::read_window_script(args_);
  script_.emplace(events ? std::move(*events) : std::vector<tooling::Ev>{}, now);
  print_lines({"veda-script-window " + key_});
}

void Host::replay_script(base::Instant now) {
  if (!script_) return;
  std::vector<std::string> lines;
  bool replayed = false;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& driver) {
    std::tie(lines, replayed) = script_->replay(now, core, driver);
  });
  print_lines(lines);
  if (replayed && win_) win_->request_redraw(clock_now());
}

}  // namespace veda::window::host
