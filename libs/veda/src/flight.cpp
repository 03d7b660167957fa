#include <veda/flight.hpp>
#include <veda/runtime/commit/path.hpp>

namespace veda::flight {

bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key) {
  if (!key) return false;
  if (name == *key) return true;
  // The name's last part is "/" and the key; its head must end the path's head.
  if (name.size() <= key->size() || !name.ends_with(*key)) return false;
  const std::size_t cut = name.size() - key->size() - 1;
  if (name[cut] != '/') return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  if (!runtime::commit::path::segment_matches_key(path.substr(slash + 1), *key)) return false;
  return runtime::commit::path::keyed_suffix_matches(path.substr(0, slash), name.substr(0, cut));
}

}  // namespace veda::flight
