#pragma once
// The application object and its delegate, modelled on AppKit's object runtime: classes
// registered by name that gain methods at run time, objects that answer selectors, and the
// shared application that asks its delegate before it terminates and hands it opened URLs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::appkit {

using Selector = std::string;

class Object;

// An array of URLs as AppKit hands it over: each element's absoluteString, or none for nil.
struct UrlArray {
  std::vector<std::optional<std::string>> absolute_strings;
};

// One argument of a message.
using Argument = std::variant<std::monostate, Object*, UrlArray>;

// A method body; the result is the method's return value (0 for methods returning nothing).
using Method = std::function<std::uint64_t(Object& self, std::span<const Argument> arguments)>;

class Class {
 public:
  Class(std::string name, Class* superclass) : name_(std::move(name)), superclass_(superclass) {}
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  const std::string& name() const { return name_; }
  Class* superclass() const { return superclass_; }

  // Adds a method; false when this class already has one for the selector, or when the
  // class refuses new methods.
  bool add_method(const Selector& selector, std::string type_encoding, Method method);
  // The method for the selector here or in a superclass.
  const Method* find(const Selector& selector) const;
  std::optional<std::string> type_encoding(const Selector& selector) const;
  bool instances_respond_to(const Selector& selector) const { return find(selector) != nullptr; }
  // How many methods this class itself holds.
  std::size_t method_count() const { return methods_.size(); }

  // Makes add_method fail, as the runtime does for a class it cannot extend.
  void refuse_new_methods(bool refuse) { refuses_ = refuse; }

 private:
  struct Entry {
    std::string type_encoding;
    Method method;
  };
  std::string name_;
  Class* superclass_;
  std::map<Selector, Entry> methods_;
  bool refuses_ = false;
};

// The process's classes by name. Classes live as long as the process.
class Runtime {
 public:
  static Runtime& shared();
  Class* lookup(const std::string& name);
  // A new class; none when the name is taken.
  Class* define(const std::string& name, Class* superclass);
  // The root class "NSObject".
  Class* root();

 private:
  std::map<std::string, std::unique_ptr<Class>> classes_;
};

class Object {
 public:
  explicit Object(Class* isa) : isa_(isa) {}
  virtual ~Object() = default;  // dealloc
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Class* isa() const { return isa_; }
  bool responds_to(const Selector& selector) const { return isa_->instances_respond_to(selector); }
  // Sends a message; none when the object does not answer the selector.
  std::optional<std::uint64_t> send(const Selector& selector, std::span<const Argument> arguments = {});

 private:
  Class* isa_;
};

// A key event as the application dispatches it to its windows' views.
struct KeyEventRecord {
  std::uint16_t type = 10;  // 10 key down, 11 key up
  std::uint64_t modifier_flags = 0;
  std::string characters;
  std::string characters_ignoring_modifiers;
  std::uint16_t key_code = 0;
  std::int64_t window_number = 0;
  bool repeat = false;
  bool operator==(const KeyEventRecord&) const = default;
};

// AppKit's answers to applicationShouldTerminate:.
enum class TerminateReply : std::uint64_t { Cancel = 0, Now = 1, Later = 2 };

// The shared application, as far as its delegate is concerned. Main thread only.
class Application {
 public:
  static Application& shared();

  Object* delegate() const { return delegate_; }
  // Sets the delegate and notes which of the delegate methods it answers, as AppKit does:
  // methods added later go unnoticed until the delegate is set again.
  void set_delegate(Object* delegate);
  std::size_t delegate_sets() const { return delegate_sets_; }

  // A request to terminate, as from the Dock or a logout: asks the delegate when it answered
  // applicationShouldTerminate: when it was set, else terminates at once.
  TerminateReply terminate();
  // The delegate's late answer to a pending request.
  void reply_to_application_should_terminate(bool terminate);
  bool termination_pending() const { return pending_; }
  bool terminated() const { return terminated_; }
  // Every late answer given, in order.
  const std::vector<bool>& replies() const { return replies_; }

  // URLs delivered to the running application; false when the delegate takes none.
  bool open_urls(UrlArray urls);

  // The event being dispatched now, while a menu's key equivalent runs its item; none between
  // events, and always on X11, whose windows hand keys straight to their handlers.
  std::optional<KeyEventRecord> current_event;

  // Back to a fresh application without a delegate.
  void reset();

 private:
  Object* delegate_ = nullptr;
  std::size_t delegate_sets_ = 0;
  bool answers_terminate_ = false;
  bool answers_open_urls_ = false;
  bool pending_ = false;
  bool terminated_ = false;
  std::vector<bool> replies_;
};

// How adding a delegate method went.
enum class AddOutcome : std::uint8_t {
  NoDelegate,      // the application has no delegate
  AlreadyHooked,   // the delegate's class is `hooked`: nothing added again
  AlreadyAnswers,  // the delegate answers the selector already: nothing added
  AddFailed,       // the class took no new method
  Added,           // added; `hooked` names the class and the delegate was set again
};

// Adds a method to the class of the application's delegate only when the class does not
// answer the selector yet, then sets the same delegate again so the application notices.
AddOutcome add_delegate_method(Application& application, const Selector& selector, std::string type_encoding,
                               Method method, Class*& hooked);

// The main bundle's identifier and info values; a bare executable has neither.
struct Bundle {
  std::optional<std::string> identifier;
  std::map<std::string, std::string> info;  // "CFBundleName", "CFBundleDisplayName", ...
};
Bundle& main_bundle();

inline const Selector SHOULD_TERMINATE = "applicationShouldTerminate:";
inline const Selector OPEN_URLS = "application:openURLs:";

}  // namespace platform::appkit
