#pragma once
// Serving a window's accessibility to the system: what the system asks of the elements a view
// exposes (role, label, value, identifier, frame, children, actions, the text questions in
// UTF-16 units), the view a server installs itself on, and the notifications posted for it.
// Text offsets here are UTF-16 code units, as the system counts them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::accessibility_serving {

// An element as the server names it; 0 names no element.
using ElementId = std::uint64_t;

// Screen points, origin at the bottom left of the main screen, as the system measures.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Frame&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A run of UTF-16 units.
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const Range&) const = default;
};

// The named actions an element may offer.
enum class Act : std::uint8_t { Press, Increment, Decrement, ShowMenu, ScrollToVisible, Raise, Cancel };
std::string_view act_name(Act act);  // "AXPress" and so on

// The questions the system may ask of an element; an element lists the ones it answers.
enum class Selector : std::uint8_t {
  Role,
  Label,
  Value,
  Identifier,
  Frame,
  Children,
  Actions,
  Focused,
  NumberOfCharacters,
  SelectedTextRange,
  SelectedText,
  SetSelectedTextRange,
  InsertionPointLineNumber,
  LineForIndex,
  RangeForLine,
  RangeForIndex,
  RangeForPosition,
  FrameForRange,
  StringForRange,
  AttributedStringForRange,
  StyleRangeForIndex,
};

// What one element answers in one go.
struct Element {
  ElementId id = 0;
  std::string role;     // "AXButton" and so on
  std::string subrole;  // empty when none
  std::optional<std::string> label;
  std::optional<std::string> value;
  std::optional<std::string> identifier;
  std::optional<std::string> help;
  Frame frame;
  std::vector<ElementId> children;
  std::vector<Act> actions;
  std::vector<Selector> selectors;
  bool enabled = true;
  bool focused = false;
  // What other desktops' buses also ask; the system's view reads none of it.
  std::optional<std::uint8_t> toggled;  // 0 off, 1 on, 2 mixed
  std::optional<bool> selected;
  std::optional<bool> expanded;
  std::optional<double> number;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> step;
  std::optional<std::string> placeholder;
  bool read_only = false;
  bool editable = false;  // takes a new text through set_value
  bool modal = false;
  std::optional<std::string> url;      // a link's target, when it names a resource
  std::optional<std::uint8_t> live;    // a live region: 0 off, 1 polite, 2 assertive
};

// One text question; which fields count depends on the selector.
struct TextQuestion {
  Selector selector = Selector::NumberOfCharacters;
  std::int64_t index = 0;  // LineForIndex, RangeForIndex; the line of RangeForLine
  Range range;             // SetSelectedTextRange, FrameForRange, StringForRange
  Point point;             // RangeForPosition, in screen points
};

// The answer; the field the selector asks for is set, the rest stay empty.
struct TextAnswer {
  std::optional<std::int64_t> number;  // counts and line numbers
  std::optional<Range> range;
  std::optional<std::string> text;
  std::optional<Frame> frame;
};

enum class Notification : std::uint8_t {
  FocusedElementChanged,
  ValueChanged,
  TitleChanged,
  SelectedTextChanged,
  LayoutChanged,
  ElementDestroyed,
  Created,
};

// What a view's installed server answers. The system may call from any thread.
class ElementServer {
 public:
  virtual ~ElementServer() = default;
  // The root element; none while the tree is not available yet (the system asks again).
  virtual std::optional<ElementId> root() = 0;
  virtual std::optional<Element> element(ElementId id) = 0;
  virtual std::optional<ElementId> focused() = 0;
  // False when the element does not offer the action.
  virtual bool perform(ElementId id, Act act) = 0;
  virtual bool set_focused(ElementId id) = 0;
  virtual bool set_value(ElementId id, std::string_view value) = 0;
  // None when the element does not answer text questions.
  virtual std::optional<TextAnswer> text(ElementId id, const TextQuestion& question) = 0;
  // The deepest element at a screen point.
  virtual std::optional<ElementId> hit(Point point) = 0;
};

// A window's content view, on which a server installs itself in place of the view's class.
class View {
 public:
  virtual ~View() = default;
  // The class the view reports, and its class as the object runtime has it.
  virtual std::string reported_class() const = 0;
  virtual std::string actual_class() const = 0;
  // False when someone else already replaced the view's class (the two classes differ) or a
  // server is installed.
  virtual bool install(std::shared_ptr<ElementServer> server) = 0;
  virtual void uninstall() = 0;
  virtual void post(ElementId id, Notification notification) = 0;
  // The view's frame on screen and its device pixels per point.
  virtual Frame screen_frame() const = 0;
  virtual double backing_scale() const = 0;
};

// One posted notification, as the in-process view records it.
struct Posted {
  ElementId id = 0;
  Notification notification = Notification::LayoutChanged;
  bool operator==(const Posted&) const = default;
};

// The Linux view: an in-process registry of the installed server and the notifications
// posted, for the simulated assistive tool to read. Thread-safe.
class InProcessView : public View {
 public:
  InProcessView(std::string class_name, Frame frame, double scale);
  ~InProcessView() override;

  std::string reported_class() const override;
  std::string actual_class() const override;
  bool install(std::shared_ptr<ElementServer> server) override;
  void uninstall() override;
  void post(ElementId id, Notification notification) override;
  Frame screen_frame() const override;
  double backing_scale() const override;

  // Some other code swaps the view's class at run time.
  void replace_class(std::string actual);
  std::shared_ptr<ElementServer> server() const;
  std::vector<Posted> posted() const;
  std::vector<Posted> take_posted();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::accessibility_serving
