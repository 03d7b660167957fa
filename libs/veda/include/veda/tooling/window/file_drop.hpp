#pragma once
// File steps of a drag from another application: what the host hands the runtime each turn,
// and the queue of the windowing layer's hovered and dropped files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veda::window::file_drop {

struct FileStep {
  enum class Kind : std::uint8_t { Hover = 0, Move = 1, Drop = 2, Leave = 3 };
  Kind kind = Kind::Leave;
  bool has_position = false;
  float x = 0;
  float y = 0;  // view points from the top left
  std::vector<std::string> paths;  // Hover and Drop
  bool operator==(const FileStep&) const = default;
};

// The windowing layer's file events, as steps without position.
class FileDrop {
 public:
  // A hovered (or dropped) file joins the last step of its kind, else starts one.
  void file(std::string path, bool dropped);
  // The hover was cancelled.
  void cancelled();
  std::vector<FileStep> take() { return std::exchange(steps_, {}); }
  bool empty() const { return steps_.empty(); }

 private:
  std::vector<FileStep> steps_;
};

}  // namespace veda::window::file_drop
