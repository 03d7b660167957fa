#pragma once
// Programs from outside the project, run as a test's peers: their standard output, whole.
#include <cstdio>
#include <string>

namespace gpu_test {

inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace gpu_test
