#include <veda/a11y/link.hpp>

#include <veda/a11y/actions.hpp>
#include <veda/a11y/log.hpp>
#include <veda/a11y/long_text.hpp>
#include <veda/a11y/macos.hpp>
#include <veda/a11y/tree.hpp>
#include <veda/a11y/update.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/runtime/core.hpp>
#include <platform/appearance.hpp>
#include <base/debug_format.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace veda::a11y {

namespace log {

bool enabled_by(const char* value) { return value != nullptr && std::strcmp(value, "0") != 0; }

bool on() {
  static const bool ON = enabled_by(std::getenv("VEDA_A11Y_LOG"));
  return ON;
}

std::string activation_line(std::string_view label) {
  return fmt::format("veda: a11y {}: {}\n", base::debug_quote(label), "activated");
}

std::string action_line(std::string_view label, axtree::Action action, std::uint64_t target, bool queued) {
  return fmt::format("veda: a11y {}: {} on {} {}\n", base::debug_quote(label), axtree::action_name(action), target,
                     queued ? "queued" : "refused");
}

std::string update_line(std::size_t nodes, double microseconds) {
  return fmt::format("veda: a11y update: {} nodes in {:.0f} us\n", nodes, microseconds);
}

std::string unavailable_line(std::string_view class_name) {
  return fmt::format("veda: accessibility unavailable for a window: its view is already observed ({})\n", class_name);
}

}  // namespace log

DisplayValues system_display_values() {
  DisplayValues v;
  v.reduce_motion = platform::preferences::reduce_motion();
  v.contrast = platform::preferences::contrast_preset();
  v.increased_contrast = platform::preferences::increased_contrast();
  return v;
}

AccessibilityLink::AccessibilityLink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

void AccessibilityLink::prime(runtime::RuntimeCore& core) {
  if (primed_) return;
  core.a11y_tree.reset();
  primed_ = true;
}

bool AccessibilityLink::receive(runtime::RuntimeCore& core, std::string_view label) {
  prime(core);
  Inbox in = shared_->take();
  bool result = false;
  if (in.options_changed) {
    const bool was_dirty = core.changed;
    const DisplayValues now = read_display ? read_display(core) : system_display_values();
    if (now.reduce_motion != core.reduced_motion) {
      core.reduced_motion = now.reduce_motion;
      core.changed = true;
    }
    if (now.contrast != contrast_) {
      contrast_ = now.contrast;
      core.changed = true;
    }
    if (now.increased_contrast != core.host.increase_contrast) {
      core.host.increase_contrast = now.increased_contrast;
      core.changed = true;
    }
    result = core.changed && !was_dirty;
  }
  if (in.activated) {
    tree::a11y_activate(core, std::string(label));
    core.a11y_active = true;
    if (log::on()) std::fputs(log::activation_line(label).c_str(), stderr);
  }
  for (const auto& request : in.actions) {
    const bool queued = actions::a11y_action(core, request);
    if (log::on()) std::fputs(log::action_line(label, request.action, request.target, queued).c_str(), stderr);
    result = result || queued;
  }
  return result;
}

std::optional<axtree::TreeUpdate> AccessibilityLink::update(runtime::RuntimeCore& core) {
  prime(core);
  const auto start = std::chrono::steady_clock::now();
  auto update = tree::a11y_update(core);
  if (!update) return std::nullopt;
  if (log::on()) {
    const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::fputs(log::update_line(update->nodes.size(), us).c_str(), stderr);
  }
  return update;
}

namespace macos {

void DisplayOptions::watch(Shared& shared) {
  shared.push([](Inbox& in) { in.options_changed = true; });
}

DisplayOptions::DisplayOptions(::platform::notifications::Center* center, std::shared_ptr<Shared> shared) {
  if (center == nullptr || !shared) return;
  center_ = center;
  token_ = center->observe(std::string(NOTIFICATION), [shared = std::move(shared)] { watch(*shared); });
}

DisplayOptions::DisplayOptions(DisplayOptions&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), token_(std::exchange(other.token_, 0)) {}

DisplayOptions& DisplayOptions::operator=(DisplayOptions&& other) noexcept {
  if (this != &other) {
    if (observing()) center_->remove(token_);
    center_ = std::exchange(other.center_, nullptr);
    token_ = std::exchange(other.token_, 0);
  }
  return *this;
}

DisplayOptions::~DisplayOptions() {
  if (observing()) center_->remove(token_);
}

std::optional<Adapter> Adapter::create(std::shared_ptr<::platform::accessibility_serving::View> view,
                                       std::shared_ptr<Shared> for_activation, std::shared_ptr<Shared> for_actions) {
  if (!view) return std::nullopt;
  if (view->reported_class() != view->actual_class()) {
    std::fputs(log::unavailable_line(view->actual_class()).c_str(), stderr);
    return std::nullopt;
  }
  DisplayOptions options(platform::appearance_services().center, for_activation);
  Activation activation{std::move(for_activation)};
  Actions actions{std::move(for_actions)};
  auto library = axtree::macos::SubclassingAdapter::install(
      std::move(view), [activation] { return activation.request_initial_tree(); },
      [actions](axtree::ActionRequest r) { actions.do_action(std::move(r)); });
  if (!library) return std::nullopt;
  library->set_text_hook(long_text::hook());
  Adapter out;
  out.adapter_ = std::move(library);
  out.options_ = std::move(options);
  return out;
}

void Adapter::update(axtree::TreeUpdate update) {
  auto events = adapter_->update_if_active([&] { return std::move(update); });
  if (events) events->raise();
}

}  // namespace macos

std::optional<Adapter> Adapter::create(std::shared_ptr<::platform::accessibility_serving::View> view,
                                       std::shared_ptr<const std::function<void()>> wake) {
  auto shared = std::make_shared<Shared>();
  shared->wake = std::move(wake);
  auto platform = macos::Adapter::create(std::move(view), shared, shared);
  if (!platform) return std::nullopt;
  return Adapter{std::move(*platform), AccessibilityLink(shared)};
}

void Adapter::focus(bool focused) {
  if (auto events = macos.library().update_view_focus_state(focused)) events->raise();
}

}  // namespace veda::a11y
