#include <velloran/observation.hpp>

namespace velloran::observation {

namespace {
bool same_text(const SharedText& a, const SharedText& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}
}  // namespace

bool ObservedWindow::operator==(const ObservedWindow& o) const {
  return window == o.window && frame == o.frame && same_text(title, o.title) && same_text(document, o.document) &&
         resizable == o.resizable && full_screen == o.full_screen;
}

SharedText share_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

}  // namespace velloran::observation
