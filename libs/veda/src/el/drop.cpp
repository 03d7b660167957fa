#include <veda/el/drop.hpp>

namespace veda::el::drop {

std::pair<std::vector<std::string>, std::vector<std::string>> DropSpec::split(
    const std::vector<std::string>& paths) const {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& path : paths) {
    const bool accepted = on_drop && (!accepts || (*accepts)(path));
    (accepted ? out.first : out.second).push_back(path);
  }
  return out;
}

}  // namespace veda::el::drop
