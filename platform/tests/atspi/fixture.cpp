// A window served on the accessibility bus with what the settings window does not hold: a
// text with a link in it, a text the layout breaks into lines, and the window's announcement.
// The accessibility client drives it through standard input:
//   announce WORDS   the announcement's label becomes WORDS (and is posted)
//   quit
#include <platform/ui/desktop_accessibility.hpp>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

namespace as = ::platform::accessibility_serving;
namespace da = ::platform::ui::desktop_accessibility;

constexpr as::ElementId ROOT = 1, NOTE = 3, GUIDE = 10, LINK = 11, POEM = 12;
// Two laid-out lines without a break between them: only the layout knows where they part.
const std::string POEM_TEXT = "first line of words second line";
constexpr std::int64_t POEM_BREAK = 20;

class Server final : public as::ElementServer {
 public:
  Server() {
    as::Element root;
    root.id = ROOT;
    root.role = "AXGroup";
    root.label = "Fixture";
    root.children = {GUIDE, POEM, NOTE};
    as::Element guide;
    guide.id = GUIDE;
    guide.role = "AXStaticText";
    guide.value = "Read the guide, or the guide's notes.";
    guide.children = {LINK};
    as::Element link;
    link.id = LINK;
    link.role = "AXLink";
    link.label = "the guide's notes";
    link.identifier = link.url = "https://example.org/notes";
    link.actions = {as::Act::Press};
    as::Element poem;
    poem.id = POEM;
    poem.role = "AXTextArea";
    poem.value = POEM_TEXT;
    poem.selectors = {as::Selector::NumberOfCharacters, as::Selector::LineForIndex, as::Selector::RangeForLine,
                      as::Selector::StringForRange};
    as::Element note;
    note.id = NOTE;
    note.role = "AXGroup";
    note.live = 1;
    for (auto* e : {&root, &guide, &link, &poem, &note}) {
      e->frame = {10, 10, 100, 20};
      elements_[e->id] = *e;
    }
  }

  void announce(std::string words) {
    std::lock_guard guard(lock_);
    elements_[NOTE].label = std::move(words);
  }

  std::optional<as::ElementId> root() override { return ROOT; }
  std::optional<as::Element> element(as::ElementId id) override {
    std::lock_guard guard(lock_);
    const auto it = elements_.find(id);
    if (it == elements_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<as::ElementId> focused() override { return std::nullopt; }
  bool perform(as::ElementId id, as::Act) override { return id == LINK; }
  bool set_focused(as::ElementId) override { return false; }
  bool set_value(as::ElementId, std::string_view) override { return false; }
  std::optional<as::TextAnswer> text(as::ElementId id, const as::TextQuestion& q) override {
    if (id != POEM) return std::nullopt;
    as::TextAnswer a;
    const auto size = static_cast<std::int64_t>(POEM_TEXT.size());
    switch (q.selector) {
      case as::Selector::NumberOfCharacters: a.number = size; break;
      case as::Selector::LineForIndex: a.number = q.index < POEM_BREAK ? 0 : 1; break;
      case as::Selector::RangeForLine:
        a.range = q.index == 0 ? as::Range{0, POEM_BREAK} : q.index == 1 ? as::Range{POEM_BREAK, size - POEM_BREAK}
                                                                          : as::Range{0, 0};
        break;
      case as::Selector::StringForRange: {
        const auto from = std::clamp<std::int64_t>(q.range.location, 0, size);
        a.text = POEM_TEXT.substr(from, std::clamp<std::int64_t>(q.range.length, 0, size - from));
        break;
      }
      default: break;
    }
    return a;
  }
  std::optional<as::ElementId> hit(as::Point) override { return std::nullopt; }

 private:
  std::mutex lock_;
  std::map<as::ElementId, as::Element> elements_;
};

}  // namespace

int main() {
  da::set_application_name("Velloran fixture");
  da::WindowSide side;
  side.title = [] { return std::string("Fixture"); };
  side.frame = [] { return as::Frame{0, 0, 400, 300}; };
  side.screen_height = [] { return 1000.0; };
  auto view = da::make_view(side);
  if (!view) {
    std::fprintf(stderr, "fixture: no accessibility bus\n");
    return 2;
  }
  auto server = std::make_shared<Server>();
  view->install(server);
  std::string pending;
  for (bool open = true; open;) {
    da::answer_pending();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 5) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; open && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "quit") open = false;
      if (line.starts_with("announce ")) {
        server->announce(line.substr(9));
        view->post(NOTE, as::Notification::TitleChanged);
      }
    }
  }
  view->uninstall();
  return 0;
}
