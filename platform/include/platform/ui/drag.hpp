#pragma once
// A drag from another application over a window, as its dragging destination sees it: the
// operations the source allows, where it is, the pasteboard's items and the file promises.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::drag {

inline constexpr std::uint32_t OPERATION_COPY = 1;
inline constexpr std::uint32_t OPERATION_GENERIC = 4;
inline constexpr std::uint32_t OPERATION_MOVE = 16;

struct PasteboardItem {
  std::vector<std::string> types;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::vector<std::byte>> data;
};

// Files a source promises to write on request. `receive` may call the reader later, on any
// thread, once per file (a path, or an error).
class PromiseReceiver {
 public:
  using Reader = std::function<void(std::optional<std::string> path, std::optional<std::string> error)>;
  virtual ~PromiseReceiver() = default;
  virtual std::vector<std::string> file_types() const = 0;
  virtual void receive(const std::string& directory, Reader reader) = 0;
};

struct DraggingInfo {
  std::uint32_t source_operations = OPERATION_COPY;
  std::array<double, 2> location{};  // in the view, points from its bottom-left corner
  double view_height = 0;
  std::vector<PasteboardItem> items;
  std::vector<std::shared_ptr<PromiseReceiver>> receivers;
};

}  // namespace platform::ui::drag
