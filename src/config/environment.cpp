#include <velloran/config/config.hpp>

#include "text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velloran::config {

namespace {

// A variable that is unset or empty names nothing.
std::optional<std::string> non_empty(const Env& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::string system_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The folder of config.toml and the state files, where a Linux program keeps its configuration.
std::optional<std::filesystem::path> data_folder(const Env& env) {
  if (auto folder = non_empty(env, "VELLORAN_APPLICATION_SUPPORT")) return std::filesystem::path(*folder);
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  if (auto xdg = non_empty(env, "XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "velloran";
  if (auto home = non_empty(env, "HOME")) return std::filesystem::path(*home) / ".config/velloran";
  return std::nullopt;
}

}  // namespace

Env Env::process() {
  return Env{[](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  }};
}

std::optional<std::filesystem::path> application_support_path(std::string_view name, const Env& env) {
  auto folder = data_folder(env);
  if (!folder) return std::nullopt;
  return *folder / name;
}

std::optional<std::filesystem::path> application_support_path(std::string_view name) {
  return application_support_path(name, Env::process());
}

std::optional<std::filesystem::path> config_path(const Env& env) {
  if (auto path = non_empty(env, "VELLORAN_CONFIG")) return std::filesystem::path(*path);
  return application_support_path("config.toml", env);
}

std::optional<std::filesystem::path> config_path() { return config_path(Env::process()); }

std::optional<std::string> adopt_old_data_folder(const Env& env) {
  namespace fs = std::filesystem;
  if (non_empty(env, "VELLORAN_APPLICATION_SUPPORT")) return std::nullopt;
  const auto home = non_empty(env, "HOME");
  const auto now = data_folder(env);
  if (!home || !now) return std::nullopt;
  const fs::path library = fs::path(*home) / "Library";
  const fs::path old = library / "Application Support" / "Velloran";
  std::error_code ec;
  if (!fs::is_directory(old, ec)) return std::nullopt;
  if (fs::exists(*now, ec)) return fmt::format("an older data folder stays at {}; {} is used", old.string(), now->string());
  fs::create_directories(now->parent_path(), ec);
  if (ec || ::rename(old.c_str(), now->c_str()) != 0) {
    const std::string why = ec ? ec.message() : system_error_text(errno);
    return fmt::format("could not move the data folder {} to {}: {}", old.string(), now->string(), why);
  }
  // The folders around it were made for it; others' files keep them.
  for (const fs::path& emptied : {library / "Application Support", library}) ::rmdir(emptied.c_str());
  return fmt::format("moved the data folder from {} to {}", old.string(), now->string());
}

std::expected<std::optional<std::string>, std::string> managed_display_env(const Env& env) {
  auto value = env.get("VELLORAN_MANAGED_DISPLAY");
  if (!value) return std::optional<std::string>();
  if (!text::is_valid_utf8(*value)) return std::unexpected(std::string("VELLORAN_MANAGED_DISPLAY must be valid UTF-8"));
  return value;
}

std::expected<std::optional<std::string>, std::string> managed_display_env() {
  return managed_display_env(Env::process());
}

std::chrono::nanoseconds now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since);
}

std::optional<std::chrono::nanoseconds> modified(const Env& env) {
  auto path = config_path(env);
  if (!path) return std::nullopt;
  struct stat status {};
  if (::stat(path->c_str(), &status) != 0) return std::nullopt;
  return std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

std::optional<std::chrono::nanoseconds> modified() { return modified(Env::process()); }

std::expected<Config, std::string> Config::load(const Env& env) {
  auto path = config_path(env);
  if (!path) return std::unexpected(std::string("HOME is unavailable"));

  auto failed = [&](const std::string& why) {
    return std::unexpected(fmt::format("failed to read {}: {}", path->string(), why));
  };
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Config();
    return failed(system_error_text(errno));
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return failed(system_error_text(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(content)) return failed("stream did not contain valid UTF-8");
  return parse_path(*path, content);
}

std::expected<Config, std::string> Config::load() { return load(Env::process()); }

}  // namespace velloran::config
