#pragma once
// A window's dragging destination: file URLs, promised files and image data dragged from
// other applications become file steps queued for the window's host.
#include <veda/host/platform/macos/drop_files.hpp>
#include <veda/tooling/window/file_drop.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::ui::drag {
struct DraggingInfo;
struct PasteboardItem;
}  // namespace platform::ui::drag

namespace veda::platform::macos::drop {

using window::file_drop::FileStep;
// The view a destination is installed on, as the window server numbers it.
using ViewId = std::uint64_t;

struct Item {
  struct File {
    std::string path;
  };
  struct Promise {
    std::optional<std::string> extension;
  };
  struct Data {
    std::string type;
    std::string extension;
  };
  std::variant<File, Promise, Data> v;
  // The path shown while the drag hovers.
  std::string hover_path() const;
};

// The items a destination accepts, in pasteboard order.
std::vector<Item> items(const std::vector<::platform::ui::drag::PasteboardItem>& pasteboard);

// The installed destination; dropping it removes the view's entry when it is still its own.
class DropTarget {
 public:
  // `wake` is called from any thread when promised files arrived for the next turn to take.
  static DropTarget install(ViewId view, std::function<void()> wake);
  DropTarget(DropTarget&& other) noexcept : view_(other.view_), token_(std::exchange(other.token_, 0)) {}
  DropTarget& operator=(DropTarget&&) = delete;
  ~DropTarget();
  ViewId view() const { return view_; }
  std::uint64_t token() const { return token_; }

 private:
  DropTarget(ViewId view, std::uint64_t token) : view_(view), token_(token) {}
  ViewId view_;
  std::uint64_t token_;
};

// While the app's own drag is out, every installed destination refuses drags; `mute_all`
// answers the ones it muted, for `unmute` to restore once the drag ends.
std::vector<ViewId> mute_all();
void unmute(const std::vector<ViewId>& views);
bool muted(ViewId view);

// The destination's answers to a drag: the operation (0 none), the drop's acceptance.
std::uint32_t update(ViewId view, const ::platform::ui::drag::DraggingInfo& drag);
void exit(ViewId view);
bool prepare(ViewId view);
bool perform(ViewId view, const ::platform::ui::drag::DraggingInfo& drag);
// The steps queued for the view, with promised files that arrived since.
std::vector<FileStep> take(ViewId view);

}  // namespace veda::platform::macos::drop
