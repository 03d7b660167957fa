#pragma once
// The Accessibility calls of one operation on one application. A call that answers
// CANNOT_COMPLETE (the application did not answer within its messaging time-out) marks
// the application late, for the operation and for the open pass; a late application is
// not asked again: its calls fail with CANNOT_COMPLETE at once.
#include <velloran/macos/pass.hpp>
#include <velloran/model.hpp>

#include <platform/ax.hpp>

namespace velloran::macos {

class AppCalls final : public platform::ax::Accessibility {
 public:
  AppCalls(platform::ax::Accessibility& inner, const model::AppInstanceId& app) : inner_(inner), app_(app) {}

  bool late() const { return late_ || apply::timed_out(app_); }
  // Takes the answer of a call made on the inner Accessibility for this application.
  platform::ax::AXError heard(platform::ax::AXError code) { return note(code); }
  const model::AppInstanceId& app() const { return app_; }

  bool is_process_trusted() override { return inner_.is_process_trusted(); }
  bool is_process_trusted_with_options(bool prompt) override { return inner_.is_process_trusted_with_options(prompt); }
  platform::ax::Element create_application(std::int32_t pid) override { return inner_.create_application(pid); }
  platform::ax::Element create_system_wide() override { return inner_.create_system_wide(); }
  platform::ax::AXError set_messaging_timeout(const platform::ax::Element& element, float seconds) override {
    return inner_.set_messaging_timeout(element, seconds);
  }
  std::expected<platform::ax::Value, platform::ax::AXError> copy_attribute_value(const platform::ax::Element& element,
                                                                               std::string_view attribute) override;
  platform::ax::BatchResult copy_multiple_attribute_values(const platform::ax::Element& element,
                                                           std::span<const std::string> attributes,
                                                           std::uint32_t options) override;
  std::expected<bool, platform::ax::AXError> is_attribute_settable(const platform::ax::Element& element,
                                                                  std::string_view attribute) override;
  platform::ax::AXError set_attribute_value(const platform::ax::Element& element, std::string_view attribute,
                                            const platform::ax::Value& value) override;
  platform::ax::AXError perform_action(const platform::ax::Element& element, std::string_view action) override;
  std::optional<platform::ax::Value> create_point_value(platform::ax::Point point) override {
    return inner_.create_point_value(point);
  }
  std::optional<platform::ax::Value> create_size_value(platform::ax::Size size) override {
    return inner_.create_size_value(size);
  }
  platform::ax::GetWindowFunction find_get_window_function() override { return inner_.find_get_window_function(); }
  std::expected<platform::ax::ObserverRef, platform::ax::AXError> observer_create(
      std::int32_t pid, platform::ax::ObserverCallback callback) override {
    return inner_.observer_create(pid, std::move(callback));
  }
  platform::ax::AXError observer_add_notification(const platform::ax::ObserverRef& observer,
                                                  const platform::ax::Element& element,
                                                  std::string_view notification, void* refcon) override {
    return inner_.observer_add_notification(observer, element, notification, refcon);
  }
  platform::ax::AXError observer_remove_notification(const platform::ax::ObserverRef& observer,
                                                     const platform::ax::Element& element,
                                                     std::string_view notification) override {
    return inner_.observer_remove_notification(observer, element, notification);
  }
  std::shared_ptr<platform::ax::RunLoopSource> observer_run_loop_source(
      const platform::ax::ObserverRef& observer) override {
    return inner_.observer_run_loop_source(observer);
  }

 private:
  platform::ax::AXError note(platform::ax::AXError code);

  platform::ax::Accessibility& inner_;
  model::AppInstanceId app_;
  bool late_ = false;
};

}  // namespace velloran::macos
