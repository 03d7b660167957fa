#pragma once
// An operating-system error as the journal's messages print it: "No such file or directory (os error 2)".
#include <fmt/format.h>

#include <cstring>
#include <string>
#include <system_error>

namespace velloran::journal {

inline std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }
inline std::string os_error(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

}  // namespace velloran::journal
