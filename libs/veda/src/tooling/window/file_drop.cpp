#include <veda/tooling/window/file_drop.hpp>

namespace veda::window::file_drop {

void FileDrop::file(std::string path, bool dropped) {
  const auto kind = dropped ? FileStep::Kind::Drop : FileStep::Kind::Hover;
  if (!steps_.empty() && !steps_.back().has_position && steps_.back().kind == kind) {
    steps_.back().paths.push_back(std::move(path));
    return;
  }
  FileStep step;
  step.kind = kind;
  step.paths.push_back(std::move(path));
  steps_.push_back(std::move(step));
}

void FileDrop::cancelled() { steps_.push_back(FileStep{}); }

}  // namespace veda::window::file_drop
