#include <platform/reveal.hpp>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::reveal {
namespace {

Revealer* installed = nullptr;

}  // namespace

std::filesystem::path folder_target(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = std::filesystem::current_path(error) / path;
  full = full.lexically_normal();
  if (full.has_filename() && !std::filesystem::is_directory(full, error)) full = full.parent_path();
  return full;
}

bool SpawnRevealer::reveal(const std::filesystem::path& path) {
  if (tool_.empty() || tool_.front() != '/') return false;
  std::string target = folder_target(path).string();
  if (target.empty() || target.front() != '/') return false;
  std::string tool = tool_;
  char* argv[] = {tool.data(), target.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Nobody waits for the file manager; a detached reaper keeps it from lingering as a zombie.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

Revealer& desktop_revealer() {
  static SpawnRevealer folder("/usr/bin/xdg-open");
  static FileManagerRevealer revealer(folder);
  return revealer;
}

void install(Revealer* revealer) { installed = revealer; }

bool reveal(const std::filesystem::path& path) { return (installed ? *installed : desktop_revealer()).reveal(path); }

}  // namespace platform::reveal
