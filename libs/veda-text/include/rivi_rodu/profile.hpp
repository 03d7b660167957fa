#pragma once
// Hooks the frame profiler installs to see text shaping as its own phase.
#include <cstdint>

namespace rivi_rodu::profile {

using BeginHook = std::uint64_t (*)();
using EndHook = void (*)(std::uint64_t token);

// The first pair set stays for the process; later calls change nothing.
void set_text_phase_hooks(BeginHook begin, EndHook end);
// Removes the pair, so a test can set its own.
void reset_hooks_for_test();

// Opens a text-phase scope when hooks are installed; the token is 0 otherwise.
std::uint64_t begin_text_phase();
// Closes the scope of a non-zero token.
void end_text_phase(std::uint64_t token);

}  // namespace rivi_rodu::profile
