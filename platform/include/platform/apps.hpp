#pragma once
// The registry of running applications.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::apps {

enum class ActivationPolicy : std::int32_t { Regular = 0, Accessory = 1, Prohibited = 2 };

// One running application as the registry reports it at the moment of the call.
struct RunningApplication {
  std::int32_t pid = 0;
  std::optional<double> launch_date;  // seconds since 1970
  std::optional<std::string> bundle_id;
  std::string localized_name;
  ActivationPolicy activation_policy = ActivationPolicy::Regular;
  bool hidden = false;
  bool terminated = false;

  // The same application object: same process and launch date.
  bool is_equal(const RunningApplication& other) const {
    return pid == other.pid && launch_date == other.launch_date;
  }
};

// What the registry's notification center announces.
enum class Notification {
  DidLaunchApplication,
  DidTerminateApplication,
  DidActivateApplication,
  DidHideApplication,
  DidUnhideApplication,
  ActiveSpaceDidChange,
};

// Runs on the thread that posts; the application concerned, none for a Space change.
using NotificationCallback = std::function<void(Notification, const std::optional<RunningApplication>&)>;
using ObserverToken = std::uint64_t;

// An application's own icon as its windows carry it: RGBA rows of width * 4 bytes, alpha
// not premultiplied.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // The icon the application's first window carries, the image nearest above `edge` pixels;
  // none where its windows carry none (or the desktop has no such thing).
  virtual std::optional<WindowIcon> window_icon(std::int32_t /*pid*/, std::uint32_t /*edge*/) { return std::nullopt; }
  // Every running application, in the registry's order.
  virtual std::vector<RunningApplication> running_applications() = 0;
  virtual std::optional<RunningApplication> running_application_with_pid(std::int32_t pid) = 0;
  virtual std::optional<RunningApplication> frontmost_application() = 0;
  // Waits at most `bound` for the application `pid` to be the front one, waking on the
  // desktop's own notice of a change; true once it waited (whether `pid` came forward or not),
  // false at once on a desktop that gives no such notice, where the caller waits on its clock.
  virtual bool await_front(std::int32_t /*pid*/, std::chrono::milliseconds /*bound*/) { return false; }
  // Brings the application forward (and unhides it); false when it cannot be activated.
  virtual bool activate(std::int32_t pid) = 0;
  // Asks the application to quit; false when there is none.
  virtual bool terminate(std::int32_t pid) = 0;
  // This process's own pid.
  virtual std::int32_t own_pid() = 0;
  // Registers for every notification; removing stops further calls.
  virtual ObserverToken add_observer(NotificationCallback callback) = 0;
  virtual void remove_observer(ObserverToken token) = 0;
};

}  // namespace platform::apps
