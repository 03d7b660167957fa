#include <veda/el/drop.hpp>

namespace veda::el::drop {

std::pair<Paths, Paths> DropSpec::split(const Paths& paths) const {
  std::pair<Paths, Paths> out;
  for (const std::filesystem::path& path : paths) {
    const bool accepted = on_drop && (!accepts || (*accepts)(path));
    (accepted ? out.first : out.second).push_back(path);
  }
  return out;
}

}  // namespace veda::el::drop
