#pragma once
// Where the folded groups of the story list are kept between runs.
#include <functional>
#include <string>
#include <vector>

namespace veda::playground::folds {

struct Folds {
  std::function<std::vector<std::string>()> load;  // called once
  std::function<void(const std::vector<std::string>&)> save;
};

}  // namespace veda::playground::folds
