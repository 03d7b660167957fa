#include <velloran_agent/host/headless.hpp>
#include <velloran_agent/main.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace velloran_agent {

int main(int argc, char** argv) {
  if (host::playground_requested(argc, argv)) {
    // Touches no engine, socket or marker file.
    fmt::print("usage: velloran [SCENARIO.json] [velloran://LINK ...]\n"
               "The settings playground (--playground) needs a window server session.\n");
    return 0;
  }
  auto args = host::parse_arguments(argc, argv, DEFAULT_SCENARIO);
  if (!args) {
    fmt::print(stderr, "Velloran failed: {}\n", args.error());
    return 1;
  }
  return host::run_headless(*args);
}

}  // namespace velloran_agent
