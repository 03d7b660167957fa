#pragma once
// Interaction names: short, stable, user-data-free words for where an interaction happened
// and what it acted on, interned so records share them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::tooling::interaction::names {

using Name = std::shared_ptr<const std::string>;

// The fixed 64-bit hash of names and action words.
std::uint64_t hash(std::string_view bytes);

// The last n key segments of a node path, each sanitized: white space makes "~", digit runs
// become "*", other characters but - . : _ become "_", 32 bytes at most. Appended to `out`.
void normalize(std::string_view path, std::size_t n, std::string& out);

class Names {
 public:
  // The word as is.
  std::pair<Name, std::uint64_t> fixed(std::string_view word);
  // The route's last three segments ("root" when none), and "+modal:" and the modal's last
  // one ("*" when it has none) while a modal is open.
  std::pair<Name, std::uint64_t> route(std::optional<std::string_view> route, std::optional<std::string_view> modal);
  // The element path's last four segments.
  std::pair<Name, std::uint64_t> control(std::string_view path);
  std::size_t size() const { return count_; }

 private:
  std::pair<Name, std::uint64_t> intern();
  std::string scratch_;
  // A hash holds every distinct text that hashed to it: a hit is checked by its text.
  std::unordered_map<std::uint64_t, std::vector<Name>> table_;
  std::size_t count_ = 0;
};

}  // namespace veda::tooling::interaction::names

namespace veda::tooling::interaction {
using names::Names;
}
