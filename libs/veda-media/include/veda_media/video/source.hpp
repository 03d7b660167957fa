#pragma once
// Where a media source's bytes come from: a URL or a file path.
#include <string>

namespace veda_media::video {

struct Source {
  std::string text;
  bool url = false;  // text is a URL, else a path
};

}  // namespace veda_media::video
