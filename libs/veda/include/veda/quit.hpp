#pragma once
// The quit service: the loop and its hosts send it event codes and carry out the effect
// codes it answers (0 run the quit hooks, 1 terminate the hosts and end the loop, 2 relaunch).
#include <atomic>
#include <cstdint>
#include <vector>

namespace veda::quit {

// Event codes: a quit request (0, or a Quit wake's code), 2 the hooks ran, 3 the loop was
// asked to exit, 5 the hosts were dropped.
std::vector<std::uint8_t> send(std::uint8_t code);
// Forgets a finished quit, for the next loop of the process.
void reset();

// The end of the loop drops every host in order.
extern std::atomic<bool> ORDERLY;

}  // namespace veda::quit
