#pragma once
// The regular expression of one exact panic line, for death tests.
#include <string>
#include <string_view>

namespace motion_test {

inline std::string exact_line(std::string_view message) {
  std::string out = "^";
  for (const char c : message) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  out += "\n$";
  return out;
}

}  // namespace motion_test
