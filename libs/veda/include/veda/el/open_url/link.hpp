#pragma once
// A link the app asks to open with the system's default application.
#include <string>

namespace veda::open_url {

struct Link {
  std::string url;
  bool operator==(const Link&) const = default;
};

}  // namespace veda::open_url
