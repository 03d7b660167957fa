#pragma once
// Keeps the windowing layer talking to the shell window while a panel shows its content: the
// forwards' decisions (which class takes them, who answers each message), the click-through
// rule of an overlay's view, and the repair of a panel that lost its content. The object
// runtime is modelled by plain class records, so the decisions run and are tested here.
#include <veda/host/platform/macos/pointer.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veda::platform::macos::panel_bridge {

// A class as the object runtime keeps it: the methods it defines itself, and its superclass.
struct Class {
  std::string name;
  const Class* superclass = nullptr;
  std::map<std::string, std::uintptr_t, std::less<>> methods;
  // The implementation the class answers with, its own or inherited; 0 for none.
  std::uintptr_t implementation(std::string_view selector) const;
};
using Forward = std::pair<std::string, std::uintptr_t>;

// Adds the forwards to `cls`, recording `cls`'s superclass as the base the forwards call.
// Refuses the base itself, a root class, and a class that defines any of the selectors.
bool install(Class& cls, const Class& base, std::span<const Forward> forwards);
// The class whose implementation a forward on an object of `object_class` calls; stops the
// program when no class in the chain has forwards.
const Class& base(const Class& object_class);

// The fifteen window messages the shell window's class forwards, in their order.
inline constexpr std::array<std::string_view, 15> WINDOW_SELECTORS = {
    "contentView",  "isVisible",      "occlusionState", "backingScaleFactor",      "screen",
    "invalidateCursorRectsForView:",  "frame",          "isKeyWindow",             "inLiveResize",
    "setFrame:display:",              "setFrameOrigin:", "setContentSize:",        "setTitle:",
    "setLevel:",                      "setIgnoresMouseEvents:"};

// An adopted shell window's record.
struct Source {
  const void* view = nullptr;
  const void* panel = nullptr;
  bool as_window = false;
};
std::optional<Source> source(const void* shell);

enum class Answer : std::uint8_t { Panel, Inherited, Both };
// Who answers `selector` sent to a shell window; `from_veda` says the caller is the program's
// own code. Both: the panel first, then the shell as well (a panel window's title).
Answer forward(std::string_view selector, const std::optional<Source>& source, bool from_veda);

enum class Hit : std::uint8_t { Inherited, Nil };
// The hit test of an overlay's view at a view-local point (top-left origin).
Hit hit_test(const pointer::PointerState& state, float x, float y);
// The hit test of any view: views without a registered pointer state answer as inherited.
Hit hit_test_view(const void* view, float x, float y);

// Who holds the content now; the program or the system may have moved it.
struct Contents {
  const void* shell_content = nullptr;  // the shell window's real content
  const void* panel_content = nullptr;
  const void* view_window = nullptr;  // the window the view sits in
  bool panel_is_key = false;
  bool first_responder_set = false;
};
// The contents record of an adopted panel; none when it is not adopted.
Contents* contents(const void* panel);
// Moves the view back into its panel; true when it had to. The panel is then listed as lost
// until its pointer state was told.
bool reattach(const void* panel);
// Takes the panel off the lost list; true when it was on it.
bool take_lost(const void* panel);

// A panel's entries in the tables; removed when dropped.
class Registration {
 public:
  Registration(const void* shell, const void* view, const void* panel, bool as_window,
               std::shared_ptr<pointer::PointerState> hit_state);
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

 private:
  const void* shell_;
  const void* view_;
  const void* panel_;
  bool registered_view_;
};

}  // namespace veda::platform::macos::panel_bridge
