#include <platform/accessibility_serving.hpp>

#include <mutex>
#include <utility>

namespace platform::accessibility_serving {

std::string_view act_name(Act act) {
  switch (act) {
    case Act::Press: return "AXPress";
    case Act::Increment: return "AXIncrement";
    case Act::Decrement: return "AXDecrement";
    case Act::ShowMenu: return "AXShowMenu";
    case Act::ScrollToVisible: return "AXScrollToVisible";
    case Act::Raise: return "AXRaise";
    case Act::Cancel: return "AXCancel";
  }
  return "";
}

struct InProcessView::State {
  mutable std::mutex lock;
  std::string reported;
  std::string actual;
  Frame frame;
  double scale = 1;
  std::shared_ptr<ElementServer> server;
  std::vector<Posted> posted;
};

InProcessView::InProcessView(std::string class_name, Frame frame, double scale) : state_(std::make_unique<State>()) {
  state_->reported = class_name;
  state_->actual = std::move(class_name);
  state_->frame = frame;
  state_->scale = scale;
}

InProcessView::~InProcessView() = default;

std::string InProcessView::reported_class() const {
  std::lock_guard guard(state_->lock);
  return state_->reported;
}

std::string InProcessView::actual_class() const {
  std::lock_guard guard(state_->lock);
  return state_->actual;
}

bool InProcessView::install(std::shared_ptr<ElementServer> server) {
  std::lock_guard guard(state_->lock);
  if (state_->reported != state_->actual || state_->server || !server) return false;
  state_->server = std::move(server);
  // Installing subclasses the view at run time; the view still reports its own class.
  state_->actual = state_->reported + "_Accessible";
  return true;
}

void InProcessView::uninstall() {
  std::shared_ptr<ElementServer> released;
  {
    std::lock_guard guard(state_->lock);
    if (!state_->server) return;
    released = std::move(state_->server);
    state_->actual = state_->reported;
  }
}

void InProcessView::post(ElementId id, Notification notification) {
  std::lock_guard guard(state_->lock);
  state_->posted.push_back({id, notification});
}

Frame InProcessView::screen_frame() const {
  std::lock_guard guard(state_->lock);
  return state_->frame;
}

double InProcessView::backing_scale() const {
  std::lock_guard guard(state_->lock);
  return state_->scale;
}

void InProcessView::replace_class(std::string actual) {
  std::lock_guard guard(state_->lock);
  state_->actual = std::move(actual);
}

std::shared_ptr<ElementServer> InProcessView::server() const {
  std::lock_guard guard(state_->lock);
  return state_->server;
}

std::vector<Posted> InProcessView::posted() const {
  std::lock_guard guard(state_->lock);
  return state_->posted;
}

std::vector<Posted> InProcessView::take_posted() {
  std::lock_guard guard(state_->lock);
  return std::exchange(state_->posted, {});
}

}  // namespace platform::accessibility_serving
