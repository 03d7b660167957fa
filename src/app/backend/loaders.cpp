#include <velloran/app/backend.hpp>

#include "files.hpp"

#include <velloran/config/config.hpp>
#include <velloran/log.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <base/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velloran::app::backend {

namespace files {

std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    return std::unexpected(std::error_code(err, std::generic_category()).message());
  }
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      ::close(fd);
      return std::unexpected(std::error_code(err, std::generic_category()).message());
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace files

namespace {

// The file's parsed record, none when the file is missing; every error is a full message.
template <class T, class Decode>
std::expected<std::optional<T>, std::string> read_state(const config::Env& env, std::string_view file,
                                                        std::string_view label, Decode&& decode) {
  auto path = config::application_support_path(file, env);
  if (!path) return std::unexpected(std::string(files::NO_DATA_FOLDER));
  auto bytes = files::read_whole(*path);
  if (!bytes) return std::unexpected(fmt::format("failed to read {} state: {}", label, bytes.error()));
  if (!*bytes) return std::optional<T>();
  // The parser refuses anything but white space after the value.
  auto json = base::json::parse(**bytes);
  if (!json) return std::unexpected(fmt::format("{} state is invalid: {}", label, json.error()));
  std::expected<T, std::string> record = decode(*json);
  if (!record) return std::unexpected(fmt::format("{} state is invalid: {}", label, record.error()));
  return std::optional<T>(std::move(*record));
}

}  // namespace

std::expected<ParkedFrames, std::string> load_parked(const config::Env& env) {
  auto parked = read_state<ParkedFrames>(env, files::PARKED_WINDOWS, files::PARKED_LABEL,
                                         [](const base::json::Json& j) { return pair_map::deserialize(j); });
  if (!parked) return std::unexpected(std::move(parked.error()));
  if (!*parked) return ParkedFrames{};
  return std::move(**parked);
}

std::expected<ParkedFrames, std::string> load_parked() { return load_parked(config::Env::process()); }

std::expected<std::optional<workspace::WorkspaceState>, std::string> load_workspace_state(const config::Env& env) {
  auto state = read_state<workspace::WorkspaceState>(
      env, files::WORKSPACE_STATE, files::WORKSPACE_LABEL,
      [](const base::json::Json& j) { return base::json::read_value<workspace::WorkspaceState>(j); });
  if (!state || !*state) return state;
  if (auto valid = (*state)->validate(); !valid) {
    return std::unexpected(fmt::format("workspace state is invalid: {}", valid.error()));
  }
  return state;
}

std::expected<std::optional<workspace::WorkspaceState>, std::string> load_workspace_state() {
  return load_workspace_state(config::Env::process());
}

std::pair<config::Config, std::optional<workspace::WorkspaceState>> recover_startup_metadata(
    std::expected<config::Config, std::string> config,
    std::expected<std::optional<workspace::WorkspaceState>, std::string> state) {
  if (!config) {
    log::info("ignoring invalid Velloran config during recovery: {}", config.error());
    return {config::Config(), std::nullopt};
  }
  if (!state) {
    log::info("ignoring invalid Velloran workspace state during recovery: {}", state.error());
    return {std::move(*config), std::nullopt};
  }
  return {std::move(*config), std::move(*state)};
}

window_memory::WindowMemory load_window_memory(const config::Env& env) {
  if (!config::application_support_path(files::WINDOW_MEMORY, env)) return {};
  auto memory = read_state<window_memory::WindowMemory>(
      env, files::WINDOW_MEMORY, files::WINDOW_MEMORY_LABEL,
      [](const base::json::Json& j) { return base::json::read_value<window_memory::WindowMemory>(j); });
  std::expected<void, std::string> valid;
  if (!memory) {
    valid = std::unexpected(std::move(memory.error()));
  } else if (!*memory) {
    return {};
  } else if (auto checked = (*memory)->validate(); !checked) {
    valid = std::unexpected(fmt::format("window memory is invalid: {}", checked.error()));
  }
  if (!valid) {
    log::info("ignoring {}", valid.error());
    return {};
  }
  return std::move(**memory);
}

window_memory::WindowMemory load_window_memory() { return load_window_memory(config::Env::process()); }

}  // namespace velloran::app::backend
