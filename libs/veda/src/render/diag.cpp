#include "render/diag.hpp"

#include <cstdio>
#include <string>

namespace veda::render::diag {

void say(std::string_view line) {
  std::string text = "veda: ";
  text += line;
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

}  // namespace veda::render::diag
