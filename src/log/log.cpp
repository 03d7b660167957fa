#include <velloran/log.hpp>

#include <base/clock.hpp>

#include <unistd.h>

namespace velloran::log {

std::string format_line(std::uint64_t unix_millis, std::string_view text) {
  return fmt::format("[{}.{:03}] {}\n", unix_millis / 1000, unix_millis % 1000, text);
}

void line(std::string_view text) {
  std::string out = format_line(base::real_clock().unix_millis(), text);
  // One write per line keeps lines from different threads whole.
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace velloran::log
