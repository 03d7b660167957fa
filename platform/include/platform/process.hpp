#pragma once
// Processes: this one's executable, arguments and age, starting another program, and
// asking whether a process still exists.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::process {

std::int32_t current_pid();
// The running executable's path; an error text when it cannot be read.
std::expected<std::string, std::string> executable_path();
// The arguments after the program name.
std::vector<std::string> arguments();
// Milliseconds since the kernel started this process; none when it cannot be read.
std::optional<std::uint64_t> age_ms();
// Whether a process with the id exists (a signal 0 reaches it).
bool exists(std::int32_t pid);
// Gives the allocator's free pages back to the system, after work whose memory is gone.
void release_free_memory();
// Unmaps the resident pages of the program's and its libraries' code once work that runs only
// now and then (start-up, a shader compile) is done; code that runs again maps back from the
// page cache at its next call.
void release_code_pages();

// This process's memory, from /proc/self/status: the footprint is its private anonymous
// resident memory plus what of it is swapped out (RssAnon + VmSwap), the peak the highest
// resident size (VmHWM), the resident size VmRSS. Each none when unreadable.
struct Memory {
  std::optional<std::uint64_t> footprint;
  std::optional<std::uint64_t> peak;
  std::optional<std::uint64_t> resident;
};
Memory memory();

// Resident memory of one kind of mapping and how many mappings there are of it.
struct Resident {
  std::uint64_t bytes = 0;
  std::uint32_t mappings = 0;
  bool operator==(const Resident&) const = default;
};
// This process's resident memory by what maps it, from /proc/self/smaps.
struct Mappings {
  Resident heap;      // the break heap and private anonymous memory: allocators' arenas, big blocks
  Resident compiled;  // anonymous executable memory: code compiled while running (JIT, shaders)
  Resident code;      // executable mappings of files: the program and its libraries
  Resident driver;    // private mappings of the GPU driver's libraries, code and data (a software
                      // rasterizer's shader compiler is the largest library a process maps)
  Resident files;     // other private mappings of files: data, fonts, locales
  Resident shared;    // shared mappings: memory shared with the display server or other processes
  Resident stacks;    // the main thread's stack
  bool operator==(const Mappings&) const = default;
};
std::optional<Mappings> mappings();
// The same from the text of an smaps file.
Mappings mappings_from(std::string_view smaps);
// The open descriptors of a process (the entries of /proc/<pid>/fd); none when unreadable.
std::optional<std::uint32_t> open_fds(std::int32_t pid);
// The CPUs this process may run on (its affinity mask); 0 when unknown.
unsigned available_cpus();

struct Spawn {
  std::string path;
  std::vector<std::string> arguments;                      // after the program name
  std::vector<std::pair<std::string, std::string>> env;   // set on top of this environment
  bool quiet = false;  // standard input, output and error connected to nothing
  bool wait = false;   // wait for the program and report a failing exit status
};
// Starts the program with posix_spawn; the arguments are passed as they are, never through
// a shell. With `wait`, an exit status other than 0 is the error "exited with {}".
std::expected<void, std::string> spawn(const Spawn& spawn);

}  // namespace platform::process
