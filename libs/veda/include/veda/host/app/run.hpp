#pragma once
// Running an app: the developer options decide whether this build can serve the run, then
// the event loop takes the boxed builder until the app quits.
#include <veda/host/window/spec.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veda::window::spec {
class AnyWindowSpec;
}
namespace veda::tooling::args {
struct Args;
}

namespace veda::window::event_loop {

// The app's windows for the displays found at the loop's first resume; called once.
using SpecFactory =
    std::function<std::vector<std::shared_ptr<spec::AnyWindowSpec>>(const std::vector<spec::Display>&)>;

// Runs the event loop until the app quits; an error text when it cannot start.
std::expected<void, std::string> run_configured(SpecFactory factory, const tooling::args::Args& args,
                                                bool accessory);

}  // namespace veda::window::event_loop

namespace veda::app {

// The error of a run that asks for options of the headless agent tooling, which this build
// lacks; none when the loop may run.
std::optional<std::string> tooling_error(const tooling::args::Args& args);

// Parses `list` (the process's own arguments when none), checks the options and hands the
// factory to the event loop.
// Records the app's GPU backend choice process-wide (0 none, 1 the stock path, 2 native).
void choose_gpu_backend(std::uint8_t choice);

std::expected<void, std::string> run_app(const std::optional<std::vector<std::string>>& list,
                                         window::event_loop::SpecFactory factory, bool accessory);

}  // namespace veda::app
