#pragma once
#include <string_view>

namespace base {

// Stops the program on a programming error: prints the message to stderr and aborts.
[[noreturn]] void panic(std::string_view message);

}  // namespace base
