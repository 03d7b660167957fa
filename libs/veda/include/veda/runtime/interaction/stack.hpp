#pragma once
// The stacks the hang watchdog collected while a frame was slow: the raw samples, how many
// found the thread waiting, the thread's CPU share over them, and their symbol names.
#include <platform/thread_sampler.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::tooling::interaction {

namespace stack {
// One named frame; own code is the program's, not a library's or the standard runtime's.
struct Frame {
  std::shared_ptr<const std::string> name;
  bool own = false;
};
// The frames of a sample, named through this thread's symbol cache; hexadecimal names when
// images were unloaded since the sample.
std::vector<Frame> frames(const ::platform::thread_sampler::Raw& raw);
// "0x" and the address in hexadecimal.
std::string unresolved(std::uint64_t address);
// A demangled symbol name, cut to 160 bytes.
std::string demangled(const char* symbol);
// Whether a name belongs to the language's standard and runtime libraries.
bool library(std::string_view name);
}  // namespace stack

struct Stacks {
  std::optional<double> cpu_ratio;
  std::vector<::platform::thread_sampler::Raw> raw;
  std::uint32_t samples = 0;
  std::uint32_t waiting = 0;

  Stacks() = default;
  Stacks(std::uint32_t samples_taken, std::uint32_t waiting_samples, std::optional<double> ratio)
      : cpu_ratio(ratio), samples(samples_taken), waiting(waiting_samples) {}
  bool operator==(const Stacks& o) const {
    return cpu_ratio == o.cpu_ratio && samples == o.samples && waiting == o.waiting;
  }

  // The three hottest top frames (own code preferred) with their counts, and the names of
  // the first sixteen frames of a sample topped by the hottest.
  std::pair<std::vector<std::pair<std::string, std::uint32_t>>, std::vector<std::string>> names() const;
};

}  // namespace veda::tooling::interaction
