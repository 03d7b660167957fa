#include <platform/process.hpp>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sched.h>
#include <string_view>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {

std::int32_t current_pid() { return static_cast<std::int32_t>(::getpid()); }

std::expected<std::string, std::string> executable_path() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\0', at);
    out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

std::optional<std::uint64_t> age_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 22 (start time in clock ticks since boot) follows the command's closing parenthesis.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::size_t at = close + 2;
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  const unsigned long long ticks = std::strtoull(stat.c_str() + at, nullptr, 10);
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec up{};
  if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &up) != 0) return std::nullopt;
  const std::uint64_t now_ms = static_cast<std::uint64_t>(up.tv_sec) * 1000 + static_cast<std::uint64_t>(up.tv_nsec) / 1'000'000;
  const std::uint64_t start_ms = ticks * 1000 / static_cast<unsigned long long>(hz);
  return now_ms > start_ms ? now_ms - start_ms : 0;
}

Memory memory() {
  Memory m;
  std::ifstream in("/proc/self/status");
  std::optional<std::uint64_t> anon, swap;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name(line.data(), colon);
    std::optional<std::uint64_t>* field = name == "RssAnon" ? &anon
                                          : name == "VmSwap" ? &swap
                                          : name == "VmHWM"  ? &m.peak
                                          : name == "VmRSS"  ? &m.resident
                                                             : nullptr;
    if (field == nullptr) continue;
    char* end = nullptr;
    const unsigned long long kib = std::strtoull(line.c_str() + colon + 1, &end, 10);
    if (end != line.c_str() + colon + 1) *field = static_cast<std::uint64_t>(kib) * 1024;
  }
  if (anon) m.footprint = *anon + swap.value_or(0);
  return m;
}

namespace {

// A mapping's header: "start-end perms offset dev inode [path]".
bool header_line(std::string_view line, std::string_view& perms, std::string_view& path) {
  std::size_t at = 0;
  std::string_view fields[5];
  for (auto& f : fields) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end == at) return false;
    f = line.substr(at, end - at);
    at = end;
  }
  if (fields[0].find('-') == std::string_view::npos || fields[1].size() < 4) return false;
  while (at < line.size() && line[at] == ' ') ++at;
  perms = fields[1];
  path = line.substr(at);
  return true;
}

// The Vulkan drivers, their shared gallium core and the compiler they generate code with.
bool is_driver(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.starts_with("libvulkan_") || name.starts_with("libgallium") || name.starts_with("libLLVM");
}

Resident& kind_of(Mappings& m, std::string_view perms, std::string_view path) {
  if (path == "[heap]") return m.heap;
  if (path.starts_with("[stack")) return m.stacks;
  if (perms[3] == 's') return m.shared;
  const bool exec = perms[2] == 'x';
  if (path.empty() || path.starts_with("[anon")) return exec ? m.compiled : m.heap;
  if (path.starts_with("[")) return m.code;  // the kernel's vdso and friends
  if (is_driver(path)) return m.driver;
  return exec ? m.code : m.files;
}

}  // namespace

Mappings mappings_from(std::string_view smaps) {
  Mappings m;
  Resident* current = nullptr;
  while (!smaps.empty()) {
    const std::size_t end = std::min(smaps.find('\n'), smaps.size());
    const std::string_view line = smaps.substr(0, end);
    smaps.remove_prefix(std::min(end + 1, smaps.size()));
    std::string_view perms, path;
    if (line.starts_with("Rss:")) {
      if (!current) continue;
      std::string_view rest = line.substr(4);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      std::uint64_t kib = 0;
      for (char c : rest) {
        if (c < '0' || c > '9') break;
        kib = kib * 10 + static_cast<std::uint64_t>(c - '0');
      }
      current->bytes += kib * 1024;
    } else if (line.find(':') == std::string_view::npos || line.find(':') > line.find(' ')) {
      if (!header_line(line, perms, path)) continue;
      current = &kind_of(m, perms, path);
      ++current->mappings;
    }
  }
  return m;
}

std::optional<Mappings> mappings() {
  std::ifstream in("/proc/self/smaps");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mappings_from(text);
}

std::optional<std::uint32_t> open_fds(std::int32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::uint32_t count = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++count;
  ::closedir(d);
  // The directory stream itself held one descriptor while counting.
  if (pid == current_pid() && count > 0) --count;
  return count;
}

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

bool exists(std::int32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

void release_free_memory() { (void)::malloc_trim(0); }

namespace {

// Whether the object's text was written while it was loaded (text relocations): such pages are
// no longer the file's.
bool writes_its_text(const dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_DYNAMIC) continue;
    for (const auto* d = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d)
      if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) return true;
  }
  return false;
}

int release_object_code(dl_phdr_info* info, std::size_t, void* page_size) {
  const auto page = *static_cast<const std::uintptr_t*>(page_size);
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  if (name.find("vdso") != std::string_view::npos || writes_its_text(*info)) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || ph.p_flags != (PF_R | PF_X)) continue;
    // Whole pages of the segment only: a page it shares belongs to its neighbour's mapping too.
    const std::uintptr_t start = (info->dlpi_addr + ph.p_vaddr + page - 1) / page * page;
    const std::uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) / page * page;
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }
  return 0;
}

}  // namespace

void release_code_pages() {
  // Code mapped from the program's and its libraries' files, never written: its pages map back
  // from the page cache at the next call. The loader's list is held while walking it, so no
  // library is closed (and its range reused) in between.
  std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  (void)::dl_iterate_phdr(release_object_code, &page);
}

std::expected<void, std::string> spawn(const Spawn& s) {
  std::vector<std::string> argv_text{s.path};
  argv_text.insert(argv_text.end(), s.arguments.begin(), s.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : s.env)
      if (entry.starts_with(k + "=")) replaced = true;
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [k, v] : s.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (s.quiet)
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, s.path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  if (!s.wait) return {};
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected("exited with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status));
}

}  // namespace platform::process
