#include <velloran/log.hpp>

#include <base/clock.hpp>

#include <unistd.h>

namespace velloran::log {

std::string format_line(std::uint64_t unix_millis, std::string_view text) {
  return fmt::format("[{}.{:03}] {}\n", unix_millis / 1000, unix_millis % 1000, text);
}

namespace {
// One write per call keeps lines from different threads whole.
void write_all(std::string_view rest) {
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void line(std::string_view text) { write_all(format_line(base::real_clock().unix_millis(), text)); }

void lines(std::span<const std::string> texts) {
  if (texts.empty()) return;
  const std::uint64_t now = base::real_clock().unix_millis();
  std::string out;
  for (const std::string& text : texts) out += format_line(now, text);
  write_all(out);
}

}  // namespace velloran::log
