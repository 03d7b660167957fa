#include <veda/runtime/commit/why.hpp>

#include <array>

namespace veda::runtime::commit::why {

std::vector<std::string_view> CommitWhy::names() const {
  static constexpr std::array<std::string_view, 10> NAMES = {"poll",     "input",  "layout",  "read",  "dirty",
                                                             "relayout", "settle", "virtual", "route", "instant"};
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if ((bits >> i) & 1u) out.push_back(NAMES[i]);
  return out;
}

}  // namespace veda::runtime::commit::why
