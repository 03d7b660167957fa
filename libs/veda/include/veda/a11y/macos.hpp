#pragma once
// The per-window accessibility adapter: the tree library's subclassing adapter installed on
// the window's view, with the link to the runtime. A window whose view was already
// subclassed by someone else gets none and works without accessibility.
#include <axtree/macos/adapter.hpp>
#include <veda/a11y/link.hpp>
#include <platform/accessibility_serving.hpp>
#include <platform/notifications.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace veda::a11y {

namespace macos {

// The observation of the system's accessibility display options: registered with the
// notification center for as long as it lives.
class DisplayOptions {
 public:
  static constexpr std::string_view NOTIFICATION = "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";
  DisplayOptions() = default;
  // Nothing is observed without a center.
  DisplayOptions(::platform::notifications::Center* center, std::shared_ptr<Shared> shared);
  DisplayOptions(DisplayOptions&& other) noexcept;
  DisplayOptions& operator=(DisplayOptions&& other) noexcept;
  ~DisplayOptions();
  // Each notification: marks the inbox and wakes the loop.
  static void watch(Shared& shared);
  bool observing() const { return center_ != nullptr && token_ != 0; }

 private:
  ::platform::notifications::Center* center_ = nullptr;
  ::platform::notifications::Token token_ = 0;
};

class Adapter {
 public:
  // None when the view refuses the install; the reason is printed.
  static std::optional<Adapter> create(std::shared_ptr<::platform::accessibility_serving::View> view,
                                       std::shared_ptr<Shared> for_activation, std::shared_ptr<Shared> for_actions);
  // Hands the update over and posts the notifications it returns.
  void update(axtree::TreeUpdate update);
  axtree::macos::SubclassingAdapter& library() { return *adapter_; }
  static void watch(Shared& shared) { DisplayOptions::watch(shared); }
  const DisplayOptions& options() const { return options_; }

 private:
  std::shared_ptr<axtree::macos::SubclassingAdapter> adapter_;
  DisplayOptions options_;
};

}  // namespace macos

struct Adapter {
  macos::Adapter macos;
  AccessibilityLink link;

  static std::optional<Adapter> create(std::shared_ptr<::platform::accessibility_serving::View> view,
                                       std::shared_ptr<const std::function<void()>> wake);
  // The window's view gained or lost key focus.
  void focus(bool focused);
};

}  // namespace veda::a11y
