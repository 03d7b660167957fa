#pragma once
// The process's handler slot for the get-URL Apple event ('GURL' 'GURL').
#include <functional>
#include <optional>
#include <string>

namespace platform::apple_events {

// The handler gets the event's direct-object string, or none when the event has none.
using GetUrlHandler = std::function<void(const std::optional<std::string>& direct_object)>;

// Main thread only.
class Manager {
 public:
  static Manager& shared();
  bool has_get_url_handler() const { return static_cast<bool>(handler_); }
  void set_get_url_handler(GetUrlHandler handler) { handler_ = std::move(handler); }
  void remove_get_url_handler() { handler_ = nullptr; }
  // An event arriving; false when no handler is installed.
  bool deliver_get_url(const std::optional<std::string>& direct_object) {
    if (!handler_) return false;
    auto handler = handler_;  // the handler may replace itself
    handler(direct_object);
    return true;
  }

 private:
  GetUrlHandler handler_;
};

}  // namespace platform::apple_events
