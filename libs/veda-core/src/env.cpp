#include <zevo_zovi/env.hpp>

#include <base/utf8.hpp>

#include <cstdlib>

namespace zevo_zovi::env {

std::optional<std::string> var_os(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> var(std::string_view name) {
  auto value = var_os(name);
  if (!value || !base::utf8::is_valid(*value)) return std::nullopt;
  return value;
}

bool flag(std::string_view name) {
  const auto value = var(name);
  return value && (*value == "1" || *value == "yes" || *value == "true" || *value == "TRUE");
}

}  // namespace zevo_zovi::env
