#pragma once
// The engine's diagnostics: single lines on stderr, each starting with the bracketed
// stamp "[{unix seconds}.{millis}] ".
#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velloran::log {

// "[1700000000.123] text" for a wall time in milliseconds.
std::string format_line(std::uint64_t unix_millis, std::string_view text);

// Writes one stamped line to stderr in a single write.
void line(std::string_view text);
// Writes each text as a line stamped with the same time, all in a single write.
void lines(std::span<const std::string> texts);

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velloran::log
