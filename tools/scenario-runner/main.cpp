// Runs the workspace runtime's reconcile cycles on a simulated desktop read from a
// scenario file and prints what happened: one line per cycle and per step on standard
// output, the engine's own log lines on standard error, then the final frame of every
// window. A test tool: nothing of the program depends on it.
//
// Usage: velloran_scenario_runner <scenario.json>
//
// The file is a desktop scenario (the form platform::sim::parse_scenario reads, which
// ignores members it does not know) with one optional member of the runner's own:
//   "steps": [{"at_ms": N, "open": {"pid": P, "window": {...a scenario window...}}},
//             {"at_ms": N, "close": window number}]
// Time is virtual and starts at 0 with the first cycle. Steps run in the order given,
// each once the clock has reached its "at_ms" (at once when a cycle already took the
// clock past it); after each group of steps due together one cycle runs, as the
// Accessibility monitor's dirty flag would make the running program retile. After the
// last step SETTLE_CYCLES more cycles run, one every CYCLE_GAP.
// Errors in the input (unreadable file, bad JSON, a step naming nothing) print the
// offending path or value on standard error and exit with status 1.
#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/spaces.hpp>

#include <base/json.hpp>
#include <platform/sim/desktop.hpp>

#include <fmt/format.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace scenario_runner {

namespace sim = platform::sim;
namespace fs = std::filesystem;
using base::json::Json;
using velloran::app::runtime::WorkspaceRuntime;
using velloran::geometry::Rect;
using velloran::model::PhysicalWindowId;
using velloran::workspace::WorkspaceId;

constexpr int SETTLE_CYCLES = 2;
constexpr auto CYCLE_GAP = std::chrono::seconds(1);

struct OpenWindow {
  std::int32_t pid = 0;
  sim::WindowSpec window;
};
struct CloseWindow {
  std::uint32_t number = 0;
};
struct Step {
  std::uint64_t at_ms = 0;
  std::variant<OpenWindow, CloseWindow> action;
};

// A window in the scenario's own form, read by the desktop's reader so both agree.
sim::WindowSpec read_window(const Json& pid, const Json& window) {
  Json wrapper = {{"displays", Json::array()}, {"apps", Json::array({Json{{"pid", pid}, {"windows", {window}}}})}};
  auto read = sim::parse_scenario(base::json::dump(wrapper));
  if (!read) {
    // Drop the wrapper's own part of the path.
    std::string error = read.error();
    const std::string wrapped = "apps: [0]: windows: [0]: ";
    if (error.starts_with(wrapped)) error.erase(0, wrapped.size());
    base::json::fail("window: " + error);
  }
  return read->apps.front().windows.front();
}

void read_json(const Json& j, Step& out) {
  base::json::expect_object(j, "a step");
  out.at_ms = base::json::field<std::uint64_t>(j, "at_ms");
  const Json* open = base::json::find(j, "open");
  const Json* close = base::json::find(j, "close");
  if ((open == nullptr) == (close == nullptr)) {
    base::json::fail("expected exactly one of `open` or `close`, got " + base::json::dump(j));
  }
  if (open != nullptr) {
    try {
      base::json::expect_object(*open, "an opening window");
      OpenWindow o;
      o.pid = base::json::field<std::int32_t>(*open, "pid");
      o.window = read_window(base::json::require(*open, "pid"), base::json::require(*open, "window"));
      if (!o.window.number) base::json::fail("window: a window the runner opens needs a `number`");
      out.action = std::move(o);
    } catch (const base::json::Error& e) {
      base::json::fail(std::string("open: ") + e.what());
    }
  } else {
    out.action = CloseWindow{base::json::field<std::uint32_t>(j, "close")};
  }
}

struct Input {
  sim::Scenario scenario;
  std::vector<Step> steps;
};

std::expected<Input, std::string> load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read scenario " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto scenario = sim::parse_scenario(text.str());
  if (!scenario) return std::unexpected(path.string() + ": " + scenario.error());
  // The text parsed already, so only the steps can be wrong here.
  auto json = base::json::parse(text.str());
  if (!json) return std::unexpected(path.string() + ": " + json.error());
  Input input{std::move(*scenario), {}};
  try {
    input.steps = base::json::field_or<std::vector<Step>>(*json, "steps", {});
  } catch (const base::json::Error& e) {
    return std::unexpected(path.string() + ": " + e.what());
  }
  return input;
}

Rect rounded(const sim::Frame& f) {
  auto r = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
  return Rect{r(f.x), r(f.y), r(f.width), r(f.height)};
}

// A temporary application-support folder, so the runtime's state files go nowhere real.
class DataFolder {
 public:
  DataFolder() {
    std::string pattern = (fs::temp_directory_path() / "velloran-scenario-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~DataFolder() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

class Runner {
 public:
  Runner(const Input& input, const fs::path& data) : input_(input), desktop_(clock_), services_(desktop_.services()) {
    ::setenv("VELLORAN_APPLICATION_SUPPORT", data.c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
    velloran::macos::spaces::epoch(clock_);
    desktop_.load(input.scenario);
    for (const auto& app : input.scenario.apps) note_pid(app.pid);
    rt_ = WorkspaceRuntime::with_backend_config_state(
        services_, clock_, std::make_unique<velloran::app::backend::MacWorkspaceBackend>(services_, clock_),
        velloran::app::runtime::ManagedDisplays::Both, {}, velloran::config::Config{}, std::nullopt);
    start_ = clock_.now();
  }
  ~Runner() {
    if (rt_) rt_->flush_workspace_state();
    rt_.reset();
    velloran::macos::apply::managed_windows().with([](velloran::macos::apply::ManagedWindows& m) { m.clear(); });
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  std::expected<void, std::string> run() {
    say("scenario: {} display(s), {} application(s), {} step(s)", input_.scenario.displays.size(),
        input_.scenario.apps.size(), input_.steps.size());
    cycle();
    std::size_t next = 0;
    while (next < input_.steps.size()) {
      const auto due = input_.steps[next].at_ms;
      if (elapsed_ms() < due) clock_.advance(std::chrono::milliseconds(due - elapsed_ms()));
      // Every step due by now runs before the retile.
      while (next < input_.steps.size() && input_.steps[next].at_ms <= elapsed_ms()) {
        auto done = apply(next, input_.steps[next]);
        if (!done) return done;
        ++next;
      }
      cycle();
    }
    for (int i = 0; i < SETTLE_CYCLES; ++i) {
      clock_.advance(CYCLE_GAP);
      cycle();
    }
    print_final_frames();
    return {};
  }

 private:
  template <class... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print("{}\n", fmt::format(format, std::forward<Args>(args)...));
    // The engine writes its lines to stderr unbuffered; keep both streams in order.
    std::fflush(stdout);
  }

  std::uint64_t elapsed_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().saturating_since(start_)).count());
  }

  void note_pid(std::int32_t pid) {
    for (auto p : pids_) {
      if (p == pid) return;
    }
    pids_.push_back(pid);
  }

  void cycle() {
    ++cycles_;
    const auto at = elapsed_ms();
    auto outputs = velloran::macos::displays::outputs(desktop_);
    if (!outputs) {
      say("cycle {} at {} ms: no display list: {}", cycles_, at, velloran::macos::display_text(outputs.error()));
      return;
    }
    auto status = rt_->cycle(*outputs, cancel_);
    if (!status) {
      say("cycle {} at {} ms: error: {}", cycles_, at, status.error());
      return;
    }
    std::string shown;
    for (const auto& w : status->active_workspaces) shown += (shown.empty() ? "" : ", ") + w.text();
    say("cycle {} at {} ms: shown workspaces [{}], failed {}", cycles_, at, shown, status->failed);
  }

  std::expected<void, std::string> apply(std::size_t index, const Step& step) {
    const auto at = elapsed_ms();
    if (const auto* open = std::get_if<OpenWindow>(&step.action)) {
      if (!desktop_.running_application_with_pid(open->pid)) {
        return std::unexpected(
            fmt::format("steps: [{}]: open: pid: no running application with pid {}", index, open->pid));
      }
      if (desktop_.window_key(*open->window.number)) {
        return std::unexpected(
            fmt::format("steps: [{}]: open: window: number: window {} is already open", index, *open->window.number));
      }
      desktop_.open_window(open->pid, open->window);
      note_pid(open->pid);
      say("step {} at {} ms: open window {} of pid {}", index, at, *open->window.number, open->pid);
    } else {
      const auto& close = std::get<CloseWindow>(step.action);
      auto key = desktop_.window_key(close.number);
      if (!key) return std::unexpected(fmt::format("steps: [{}]: close: no open window {}", index, close.number));
      desktop_.close_window(*key);
      say("step {} at {} ms: close window {}", index, at, close.number);
    }
    return {};
  }

  void print_final_frames() {
    // Which workspace holds each window, by pid and window number.
    std::map<std::pair<std::int32_t, std::uint32_t>, std::pair<PhysicalWindowId, WorkspaceId>> owners;
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
      const auto w = WorkspaceId::from_index(i);
      for (const auto& window : rt_->workspaces.windows(w)) {
        owners.emplace(std::pair{window.app.pid, window.window_id}, std::pair{window, w});
      }
    }
    say("final frames:");
    for (auto pid : pids_) {
      for (const auto& window : desktop_.windows_of(pid)) {
        std::string where = "no workspace";
        if (window.number) {
          auto owner = owners.find({pid, *window.number});
          if (owner != owners.end()) {
            where = "workspace " + owner->second.second.text();
            if (rt_->parked.contains_key(owner->second.first)) where += ", parked";
          }
        }
        const std::string number = window.number ? std::to_string(*window.number) : "(no number)";
        const std::string title = window.title ? fmt::format(" {:?}", *window.title) : "";
        say("window {} of pid {}{}: {} ({})", number, pid, title, rounded(window.ax_frame), where);
      }
    }
  }

  const Input& input_;
  base::VirtualClock clock_;
  sim::Desktop desktop_;
  platform::Services services_;
  std::unique_ptr<WorkspaceRuntime> rt_;
  velloran::app::CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  base::Instant start_;
  std::vector<std::int32_t> pids_;
  int cycles_ = 0;
};

}  // namespace scenario_runner

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: {} <scenario.json>\n", argc > 0 ? argv[0] : "velloran_scenario_runner");
    return 1;
  }
  const std::filesystem::path path(argv[1]);
  auto input = scenario_runner::load(path);
  if (!input) {
    fmt::print(stderr, "scenario runner: {}\n", input.error());
    return 1;
  }
  scenario_runner::DataFolder data;
  if (data.root().empty()) {
    fmt::print(stderr, "scenario runner: cannot create a temporary data folder\n");
    return 1;
  }
  scenario_runner::Runner runner(*input, data.root() / "data");
  auto done = runner.run();
  if (!done) {
    fmt::print(stderr, "scenario runner: {}: {}\n", path.string(), done.error());
    return 1;
  }
  return 0;
}
