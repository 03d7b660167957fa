#include <veda/el/visual.hpp>


namespace veda::el::visual {

VisualCold::VisualCold() = default;
VisualCold::VisualCold(const VisualCold&) = default;
VisualCold& VisualCold::operator=(const VisualCold&) = default;
VisualCold::~VisualCold() = default;

Visual::Visual() = default;
Visual::Visual(const Visual&) = default;
Visual::Visual(Visual&&) noexcept = default;
Visual& Visual::operator=(const Visual&) = default;
Visual& Visual::operator=(Visual&&) noexcept = default;
Visual::~Visual() = default;

const VisualBox& Visual::box() const {
  static const VisualBox zero{};
  return shared ? *shared : zero;
}

}  // namespace veda::el::visual
