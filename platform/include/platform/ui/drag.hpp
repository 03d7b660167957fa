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

// One item of a drag out of a window: what goes on the pasteboard, and where its picture
// starts (view points, top-left origin).
struct SourceItem {
  PasteboardItem pasteboard;
  std::array<double, 4> frame{};
  std::vector<std::uint8_t> png;  // the picture; empty for none
};

// The source of a drag out of a window, asked by the window server while the drag runs.
class DraggingSource {
 public:
  virtual ~DraggingSource() = default;
  // The operations allowed over a destination inside this application or outside it.
  virtual std::uint64_t mask(bool within_application) const = 0;
  // Whether modifier keys may not change the operation.
  virtual bool ignore_modifiers() const = 0;
  // The drag ended with that operation (0: none).
  virtual void ended(std::uint64_t operation) = 0;
};

}  // namespace platform::ui::drag
