#pragma once
// Accessibility calls sorted by kind, for the benchmarks that run the runtime on the
// simulated desktop: the desktop only counts them all together, and a write (a set or
// an action) costs the window a visible move where a read costs only time.
#include <platform/ax.hpp>

#include <atomic>
#include <cstdint>

namespace bench {

class AxTally final : public platform::ax::Accessibility {
 public:
  explicit AxTally(platform::ax::Accessibility& inner) : inner_(inner) {}

  struct Counts {
    std::uint64_t batch_reads = 0;  // copy_multiple_attribute_values
    std::uint64_t reads = 0;        // copy_attribute_value and is_attribute_settable
    std::uint64_t writes = 0;       // set_attribute_value and perform_action
    std::uint64_t timeouts = 0;     // set_messaging_timeout
    std::uint64_t observers = 0;    // observer set-up and tear-down
    std::uint64_t late = 0;         // calls that answered CANNOT_COMPLETE: a hung application's time-out

    // Calls that cross to the application and wait for its answer; a time-out setting does not.
    std::uint64_t round_trips() const { return batch_reads + reads + writes; }

    Counts operator-(const Counts& o) const {
      return {batch_reads - o.batch_reads, reads - o.reads,         writes - o.writes,
              timeouts - o.timeouts,       observers - o.observers, late - o.late};
    }
    Counts& operator+=(const Counts& o) {
      batch_reads += o.batch_reads;
      reads += o.reads;
      writes += o.writes;
      timeouts += o.timeouts;
      observers += o.observers;
      late += o.late;
      return *this;
    }
  };

  Counts counts() const {
    return {batch_reads_.load(), reads_.load(), writes_.load(), timeouts_.load(), observers_.load(), late_.load()};
  }

  bool is_process_trusted() override { return inner_.is_process_trusted(); }
  bool is_process_trusted_with_options(bool prompt) override { return inner_.is_process_trusted_with_options(prompt); }
  platform::ax::Element create_application(std::int32_t pid) override { return inner_.create_application(pid); }
  platform::ax::Element create_system_wide() override { return inner_.create_system_wide(); }
  platform::ax::AXError set_messaging_timeout(const platform::ax::Element& element, float seconds) override {
    timeouts_.fetch_add(1, std::memory_order_relaxed);
    return inner_.set_messaging_timeout(element, seconds);
  }
  std::expected<platform::ax::Value, platform::ax::AXError> copy_attribute_value(const platform::ax::Element& element,
                                                                               std::string_view attribute) override {
    reads_.fetch_add(1, std::memory_order_relaxed);
    auto value = inner_.copy_attribute_value(element, attribute);
    if (!value) note(value.error());
    return value;
  }
  platform::ax::BatchResult copy_multiple_attribute_values(const platform::ax::Element& element,
                                                           std::span<const std::string> attributes,
                                                           std::uint32_t options) override {
    batch_reads_.fetch_add(1, std::memory_order_relaxed);
    auto values = inner_.copy_multiple_attribute_values(element, attributes, options);
    if (!values) note(values.error());
    return values;
  }
  std::expected<bool, platform::ax::AXError> is_attribute_settable(const platform::ax::Element& element,
                                                                  std::string_view attribute) override {
    reads_.fetch_add(1, std::memory_order_relaxed);
    auto settable = inner_.is_attribute_settable(element, attribute);
    if (!settable) note(settable.error());
    return settable;
  }
  platform::ax::AXError set_attribute_value(const platform::ax::Element& element, std::string_view attribute,
                                            const platform::ax::Value& value) override {
    writes_.fetch_add(1, std::memory_order_relaxed);
    return note(inner_.set_attribute_value(element, attribute, value));
  }
  platform::ax::AXError perform_action(const platform::ax::Element& element, std::string_view action) override {
    writes_.fetch_add(1, std::memory_order_relaxed);
    return note(inner_.perform_action(element, action));
  }
  std::optional<platform::ax::Value> create_point_value(platform::ax::Point point) override {
    return inner_.create_point_value(point);
  }
  std::optional<platform::ax::Value> create_size_value(platform::ax::Size size) override {
    return inner_.create_size_value(size);
  }
  platform::ax::GetWindowFunction find_get_window_function() override { return inner_.find_get_window_function(); }
  std::expected<platform::ax::ObserverRef, platform::ax::AXError> observer_create(
      std::int32_t pid, platform::ax::ObserverCallback callback) override {
    observers_.fetch_add(1, std::memory_order_relaxed);
    return inner_.observer_create(pid, std::move(callback));
  }
  platform::ax::AXError observer_add_notification(const platform::ax::ObserverRef& observer,
                                                  const platform::ax::Element& element,
                                                  std::string_view notification, void* refcon) override {
    observers_.fetch_add(1, std::memory_order_relaxed);
    return inner_.observer_add_notification(observer, element, notification, refcon);
  }
  platform::ax::AXError observer_remove_notification(const platform::ax::ObserverRef& observer,
                                                     const platform::ax::Element& element,
                                                     std::string_view notification) override {
    observers_.fetch_add(1, std::memory_order_relaxed);
    return inner_.observer_remove_notification(observer, element, notification);
  }
  std::shared_ptr<platform::ax::RunLoopSource> observer_run_loop_source(
      const platform::ax::ObserverRef& observer) override {
    return inner_.observer_run_loop_source(observer);
  }

 private:
  platform::ax::AXError note(platform::ax::AXError code) {
    if (code == platform::ax::CANNOT_COMPLETE) late_.fetch_add(1, std::memory_order_relaxed);
    return code;
  }

  platform::ax::Accessibility& inner_;
  std::atomic<std::uint64_t> batch_reads_{0};
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint64_t> writes_{0};
  std::atomic<std::uint64_t> timeouts_{0};
  std::atomic<std::uint64_t> observers_{0};
  std::atomic<std::uint64_t> late_{0};
};

}  // namespace bench
