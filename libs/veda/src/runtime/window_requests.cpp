#include <veda/runtime/window_requests.hpp>

#include <base/overloaded.hpp>
#include <veda/runtime/open_url/open.hpp>

#include <cstdio>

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
  for (auto& link : requested) {
    if (!live) {
      links.push_back(std::move(link));
      continue;
    }
    // One failed link is reported and the next one still opens.
    if (auto opened = open_url::open(link.url, open_url::opener()); !opened)
      std::fprintf(stderr, "veda: open_url(%s): %s\n", link.url.c_str(), opened.error().message().c_str());
  }
}

Title Title::start(Title title, std::string text) { return step(std::move(title), Start{std::move(text)}).first; }

}  // namespace veda::runtime::window_requests
