#pragma once
// Accessibility: elements of other applications, their attributes and actions, observers.
// Shapes follow the system service: signed 32-bit error codes, top-left global points.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::ax {

// 0 is success; everything else is one of the codes below or passed on unchanged.
using AXError = std::int32_t;
inline constexpr AXError SUCCESS = 0;
inline constexpr AXError FAILURE = -25200;
inline constexpr AXError ILLEGAL_ARGUMENT = -25201;
inline constexpr AXError INVALID_ELEMENT = -25202;
inline constexpr AXError INVALID_OBSERVER = -25203;
inline constexpr AXError CANNOT_COMPLETE = -25204;
inline constexpr AXError ATTRIBUTE_UNSUPPORTED = -25205;
inline constexpr AXError ACTION_UNSUPPORTED = -25206;
inline constexpr AXError NOTIFICATION_UNSUPPORTED = -25207;
inline constexpr AXError NOTIFICATION_ALREADY_REGISTERED = -25209;
inline constexpr AXError NOTIFICATION_NOT_REGISTERED = -25210;
inline constexpr AXError API_DISABLED = -25211;
inline constexpr AXError NO_VALUE = -25212;

// The implementation's object behind an element handle.
class ElementObject {
 public:
  virtual ~ElementObject() = default;
};

// A reference-counted element handle; two handles are the same element when they
// share the object. An element whose window or application went away answers
// INVALID_ELEMENT.
using Element = std::shared_ptr<ElementObject>;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};
// A value of the error kind: an attribute's own failure inside a batch read.
struct ErrorValue {
  AXError code = 0;
  bool operator==(const ErrorValue&) const = default;
};
// The null value.
struct Null {
  bool operator==(const Null&) const = default;
};
// A value of a kind the engine never asks for (a date, a URL, a range...).
struct Other {
  std::string kind;
  bool operator==(const Other&) const = default;
};

struct Value;
using Array = std::vector<Value>;

// One attribute value, loosely typed as the service returns it.
struct Value {
  std::variant<Null, std::string, bool, double, Array, Element, Point, Size, ErrorValue, Other> data;

  Value() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(T&& v) : data(std::forward<T>(v)) {}
  Value(const char* text) : data(std::string(text)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
};

// A batch read answers the array (which may be absent: a null array) or a call error.
using BatchResult = std::expected<std::optional<Array>, AXError>;

// The private window-number lookup, absent on systems that lack it.
using GetWindowFunction = AXError (*)(const Element& element, std::uint32_t* window_number);

class Observer;
using ObserverRef = std::shared_ptr<Observer>;
// Called on the thread that dispatches the observer's run-loop source.
using ObserverCallback =
    std::function<void(const ObserverRef& observer, const Element& element, std::string_view notification, void* refcon)>;

// Notifications queued for an observer until its run-loop source is dispatched.
class RunLoopSource {
 public:
  virtual ~RunLoopSource() = default;
  // Delivers every queued notification on this thread; returns how many.
  virtual std::size_t dispatch_pending() = 0;
  // Notifications waiting.
  virtual std::size_t pending() const = 0;
  // Asks the source to call `signal`, from whichever thread queues, when a notification
  // arrives while none was waiting, so its thread may sleep until then; an empty function
  // stops that. False when this source cannot.
  virtual bool set_signal(std::function<void()> signal) {
    (void)signal;
    return false;
  }
};

class Observer {
 public:
  virtual ~Observer() = default;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use Accessibility; the prompting form may ask the user.
  virtual bool is_process_trusted() = 0;
  virtual bool is_process_trusted_with_options(bool prompt) = 0;

  // The element of the application with this pid (valid even when no such process runs:
  // calls on it then fail).
  virtual Element create_application(std::int32_t pid) = 0;
  // The system-wide element; its time-out is the default for elements without their own.
  virtual Element create_system_wide() = 0;
  virtual AXError set_messaging_timeout(const Element& element, float seconds) = 0;

  virtual std::expected<Value, AXError> copy_attribute_value(const Element& element, std::string_view attribute) = 0;
  // With options 0 an attribute's failure comes back as an ErrorValue in its slot.
  virtual BatchResult copy_multiple_attribute_values(const Element& element, std::span<const std::string> attributes,
                                                     std::uint32_t options) = 0;
  virtual std::expected<bool, AXError> is_attribute_settable(const Element& element, std::string_view attribute) = 0;
  virtual AXError set_attribute_value(const Element& element, std::string_view attribute, const Value& value) = 0;
  virtual AXError perform_action(const Element& element, std::string_view action) = 0;
  // Moves each element to its point: one answer per write, each what set_attribute_value with
  // "AXPosition" would give it alone. A port that can send the writes together before it
  // waits for any answer does so.
  struct PositionWrite {
    Element element;
    Point position;
  };
  virtual std::vector<AXError> set_positions(std::span<const PositionWrite> writes) {
    std::vector<AXError> out;
    out.reserve(writes.size());
    for (const auto& w : writes) {
      auto boxed = create_point_value(w.position);
      out.push_back(boxed ? set_attribute_value(w.element, "AXPosition", *boxed) : FAILURE);
    }
    return out;
  }
  // Gives each element its frame: the size, then the position, then the size again (a window
  // brought from another display may take its full size only once there). One answer per
  // write, each what those set_attribute_value calls give the element alone: `moved` the
  // move's, `sized` the last size's. A port that can send them together does so.
  struct FrameWrite {
    Element element;
    Point position;
    Size size;
  };
  struct FrameAnswer {
    AXError moved = SUCCESS;
    AXError sized = SUCCESS;
    bool operator==(const FrameAnswer&) const = default;
  };
  virtual std::vector<FrameAnswer> set_frames(std::span<const FrameWrite> writes) {
    std::vector<FrameAnswer> out;
    out.reserve(writes.size());
    for (const auto& w : writes) {
      auto size = create_size_value(w.size);
      auto position = create_point_value(w.position);
      // An application that did not answer in time is not asked again.
      if (size && set_attribute_value(w.element, "AXSize", *size) == CANNOT_COMPLETE) {
        out.push_back({CANNOT_COMPLETE, CANNOT_COMPLETE});
        continue;
      }
      const AXError moved = position ? set_attribute_value(w.element, "AXPosition", *position) : FAILURE;
      out.push_back({moved, size ? set_attribute_value(w.element, "AXSize", *size) : FAILURE});
    }
    return out;
  }
  // Each element's attributes, one answer per element, each what copy_multiple_attribute_values
  // gives it alone. A port that can read them together does so in one go.
  virtual std::vector<BatchResult> copy_attribute_values_of(std::span<const Element> elements,
                                                            std::span<const std::string> attributes,
                                                            std::uint32_t options) {
    std::vector<BatchResult> out;
    out.reserve(elements.size());
    for (const auto& e : elements) out.push_back(copy_multiple_attribute_values(e, attributes, options));
    return out;
  }

  // Boxing a point or size for a write; absent when it cannot be made.
  virtual std::optional<Value> create_point_value(Point point) = 0;
  virtual std::optional<Value> create_size_value(Size size) = 0;

  // The element's window number lookup, found by name at run time; null when missing.
  virtual GetWindowFunction find_get_window_function() = 0;

  virtual std::expected<ObserverRef, AXError> observer_create(std::int32_t pid, ObserverCallback callback) = 0;
  virtual AXError observer_add_notification(const ObserverRef& observer, const Element& element,
                                            std::string_view notification, void* refcon) = 0;
  virtual AXError observer_remove_notification(const ObserverRef& observer, const Element& element,
                                               std::string_view notification) = 0;
  virtual std::shared_ptr<RunLoopSource> observer_run_loop_source(const ObserverRef& observer) = 0;
};

}  // namespace platform::ax
