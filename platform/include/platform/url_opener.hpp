#pragma once
// The system's default application for a link: the workspace's openURL:.
#include <string>
#include <vector>

namespace platform::workspace {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands the URL to its default application; false when none took it.
  virtual bool open_url(const std::string& url) = 0;
};

// The desktop's opener: xdg-open started directly, the URL as its one argument.
UrlOpener& desktop_opener();

// An opener for tests: keeps every URL and answers as told.
class RecordingOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = true;
};

}  // namespace platform::workspace
