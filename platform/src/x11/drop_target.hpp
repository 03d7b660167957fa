#pragma once
// The XDND (version 5) target of the framework's windows: a connection and thread of their
// own. Each adopted window names this connection's window as its XdndProxy, so a drag over
// any of them is spoken here; what it offers (files, a PNG picture, plain text) is read
// through the drag's selection under the clipboard's caps, and told to the window's loop.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11::drop_target {

// What a drag carries: the `file:` entries of its uri-list, else its PNG picture, else its
// text (one of them). The picture's and the text's bytes are read at the drop only.
struct Offer {
  std::vector<std::string> file_uris;
  bool png = false;
  bool text = false;
  std::optional<std::string> bytes;
  bool empty() const { return file_uris.empty() && !png && !text; }
};

struct News {
  enum class Kind : std::uint8_t { Updated, Exited, Performed };
  Kind kind = Kind::Updated;
  std::uint64_t window = 0;  // the adopted window the drag is over
  // The pointer in the window's pixels from its top-left corner, and the window's height.
  double x = 0, y = 0, height = 0;
  Offer offer;
};

struct Options {
  std::size_t max_bytes = std::size_t{64} << 20;
  std::chrono::milliseconds step_timeout{2000};
  std::chrono::milliseconds total_timeout{20000};
};

class Target {
 public:
  // `post` hears the news on the target's thread; `refusing` says (from that thread) whether
  // drags are turned away for now (this process's own drag is out).
  static std::expected<std::unique_ptr<Target>, std::string> open(std::function<void(News)> post,
                                                                   std::function<bool()> refusing,
                                                                   Options options = {});
  virtual ~Target() = default;
  // Makes `window` aware of XDND with this target as its proxy.
  virtual void adopt(std::uint64_t window) = 0;
  // An XDND client message (its 32 bytes as the server sent them) that reached an adopted
  // window on another connection: it is spoken here as if it had come to the proxy. Any thread.
  virtual void hand(const std::array<std::uint8_t, 32>& message) = 0;
};

}  // namespace platform::x11::drop_target
