// The motion step: the last phase of every frame step.
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/loop_reasons.hpp>

namespace veda::runtime {

namespace loop_reasons {

std::vector<std::string_view> texts(std::uint16_t reasons) {
  (void)reasons;
  return {};
}

}  // namespace loop_reasons

bool RuntimeCore::step_motion(driver::AppDriver& app, bool snap, double dt) {
  (void)snap;
  (void)dt;
  return build(app);
}

bool RuntimeCore::build(driver::AppDriver& app) { return painter ? painter(*this, app) : false; }

bool RuntimeCore::subtree_exiting_at(std::size_t index) const {
  (void)index;
  return false;
}

void RuntimeCore::fold_opens(std::vector<scroll::requests::Keep>&, std::string_view, std::size_t) const {}
void RuntimeCore::end_takes_over(std::vector<scroll::requests::Keep>&) const {}
void RuntimeCore::end_clamps(std::vector<scroll::requests::Keep>&) const {}
void RuntimeCore::finish_keeps(std::vector<scroll::requests::Keep>&) const {}
void RuntimeCore::finish_reveals(std::vector<scroll::requests::Reveal>&) const {}

}  // namespace veda::runtime
