#include <veda/runtime/window_requests.hpp>

#include <base/overloaded.hpp>

namespace veda::runtime::window_requests {

std::pair<Title, bool> Title::step(Title title, Event event) {
  using S = Title::State;
  return std::visit(
      base::Overloaded{
          [&](Start& e) -> std::pair<Title, bool> {
            if (title.state == S::None) return {Title{S::Initial, std::move(e.text)}, false};
            return {std::move(title), false};
          },
          [&](Request& e) -> std::pair<Title, bool> {
            if (title.state != S::None && title.text == e.text) return {std::move(title), false};
            return {Title{S::Set, std::move(e.text)}, false};
          },
          [&](NewWindow&) -> std::pair<Title, bool> {
            if (title.state == S::Set) return {Title{S::Initial, std::move(title.text)}, true};
            return {std::move(title), false};
          },
      },
      event);
}

void HostState::open_urls(std::vector<open_url::Link> requested) {
  for (auto& link : requested) links.push_back(std::move(link));
}

Title Title::start(Title title, std::string text) { return step(std::move(title), Start{std::move(text)}).first; }

}  // namespace veda::runtime::window_requests
