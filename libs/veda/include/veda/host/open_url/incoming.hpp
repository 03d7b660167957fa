#pragma once
// URLs the system asks the app to open: caught from before the loop starts, kept until the
// app listens, and handed to the app's handler one by one as app updates.
#include <veda/host/app/handle.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::open_url::incoming {

using Sink = std::shared_ptr<const std::function<void(const std::string&)>>;

struct Collecting {
  std::vector<std::string> urls;
};
struct CollectingOwn {
  std::vector<std::string> urls;
};
struct Serving {
  std::vector<std::pair<std::uint64_t, Sink>> sinks;
};
struct Closed {};
using State = std::variant<Collecting, CollectingOwn, Serving, Closed>;

// The platform calls the inbox makes.
class Glue {
 public:
  virtual ~Glue() = default;
  virtual bool handled_elsewhere() = 0;  // someone else's get-URL handler is installed
  virtual bool install() = 0;           // installs ours; false when that failed
  virtual void remove() = 0;
};
// The get-URL Apple-event handler of the process.
class Native final : public Glue {
 public:
  bool handled_elsewhere() override;
  bool install() override;
  void remove() override;
};

class Inbox;

// An app's hold on the inbox; dropping it removes its sink.
class Listening {
 public:
  Listening(Inbox& inbox, std::uint64_t id) : inbox_(&inbox), id_(id) {}
  Listening(Listening&& other) noexcept : inbox_(std::exchange(other.inbox_, nullptr)), id_(other.id_) {}
  Listening& operator=(Listening&&) = delete;
  ~Listening();
  std::uint64_t id() const { return id_; }

 private:
  Inbox* inbox_;
  std::uint64_t id_;
};

class Inbox {
 public:
  void prepare(Glue& glue);
  std::optional<Listening> listen_sink(Glue& glue, Sink sink);
  void receive(std::string url);
  void settle(Glue& glue);
  void forget(std::uint64_t id);
  State state() const;

 private:
  mutable std::mutex mutex_;
  State state_;
  std::uint64_t next_id_ = 0;
};

// The process's inbox.
Inbox& inbox();
// Before the loop runs: installs the framework's handler unless another one is there.
void prepare();
// When the windows started: the URLs go to `handler` as app updates, first the early ones.
template <class S>
std::optional<Listening> listen(const app::AppHandle<S>& handle,
                                std::function<void(S&, const std::string&, el::Tx&)> handler) {
  if (!handler) return std::nullopt;
  static Native native;
  auto shared_handler = std::make_shared<std::function<void(S&, const std::string&, el::Tx&)>>(std::move(handler));
  return inbox().listen_sink(native, std::make_shared<const std::function<void(const std::string&)>>(
                                         [handle, shared_handler](const std::string& url) {
                                           handle.update_if([shared_handler, url](S& state, el::Tx& tx) {
                                             (*shared_handler)(state, url, tx);
                                             return true;
                                           });
                                         }));
}
// Once the loop first resumes: without a listener the early URLs are dropped.
void settle();

}  // namespace veda::open_url::incoming
