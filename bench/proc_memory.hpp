#pragma once
// The process's own memory figures, for the benchmarks that measure what an input costs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_memory {

// A process figure from /proc/self/status ("VmRSS", "VmHWM"), in MiB.
inline double status_mb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.starts_with(prefix)) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  return 0;
}

// Starts the peak (VmHWM) over from the resident size now.
inline void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace bench_memory
