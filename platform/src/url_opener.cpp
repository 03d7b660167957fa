#include <platform/apple_events.hpp>
#include <platform/process.hpp>
#include <platform/url_opener.hpp>

namespace platform::workspace {
namespace {

class XdgOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    process::Spawn s;
    s.path = "/usr/bin/xdg-open";
    s.arguments = {url};
    s.quiet = true;
    s.wait = true;
    return process::spawn(s).has_value();
  }
};

}  // namespace

UrlOpener& desktop_opener() {
  static XdgOpener opener;
  return opener;
}

}  // namespace platform::workspace

namespace platform::apple_events {

Manager& Manager::shared() {
  static Manager manager;
  return manager;
}

}  // namespace platform::apple_events
