#include <rivi_rodu/fonts/fallback.hpp>
#include <rivi_rodu/fonts/language.hpp>

#include <mutex>

namespace rivi_rodu::fonts {

namespace language {

namespace {
std::mutex& language_lock() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& language_value() {
  static std::optional<std::string> v;
  return v;
}
}  // namespace

std::atomic<std::uint64_t>& epoch() {
  static std::atomic<std::uint64_t> e{0};
  return e;
}

std::optional<std::string> chosen() {
  const std::lock_guard lock(language_lock());
  return language_value();
}

void choose(std::optional<std::string> language) {
  {
    const std::lock_guard lock(language_lock());
    language_value() = std::move(language);
  }
  epoch().fetch_add(1, std::memory_order_release);
}

std::optional<std::string> of_text(std::string_view, const std::optional<std::string>& current) { return current; }

}  // namespace language

namespace fallback {

std::vector<Route> routes(std::string_view) { return {}; }

}  // namespace fallback

}  // namespace rivi_rodu::fonts
