#pragma once
// A short single line of text measured and drawn many times: the shared text and its hash.
#include <cstdint>
#include <memory>
#include <string>

namespace rivi_rodu::layout::run {

struct Run {
  std::shared_ptr<const std::string> text;  // cloning shares it
  std::uint64_t hash = 0;
  bool operator==(const Run& o) const { return hash == o.hash && (text == o.text || (text && o.text && *text == *o.text)); }
};

}  // namespace rivi_rodu::layout::run
