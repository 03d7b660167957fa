#include <veda/host/open_url/incoming.hpp>

#include <base/overloaded.hpp>
#include <platform/apple_events.hpp>
#include <platform/screens.hpp>

namespace veda::open_url::incoming {
namespace {

// Is the installed handler ours?
bool& own_installed() {
  static bool own = false;
  return own;
}

}  // namespace

bool Native::handled_elsewhere() {
  return ::platform::apple_events::Manager::shared().has_get_url_handler() && !own_installed();
}

bool Native::install() {
  if (!::platform::screens::is_process_main_thread()) return false;
  ::platform::apple_events::Manager::shared().set_get_url_handler([](const std::optional<std::string>& text) {
    if (text) inbox().receive(*text);  // an event without a string is ignored
  });
  own_installed() = true;
  return true;
}

void Native::remove() {
  if (!::platform::screens::is_process_main_thread()) return;
  ::platform::apple_events::Manager::shared().remove_get_url_handler();
  own_installed() = false;
}

Listening::~Listening() {
  if (inbox_) inbox_->forget(id_);
}

void Inbox::prepare(Glue& glue) {
  std::lock_guard lock(mutex_);
  auto* collecting = std::get_if<Collecting>(&state_);
  if (!collecting || glue.handled_elsewhere()) return;
  if (glue.install()) state_ = CollectingOwn{std::move(collecting->urls)};
}

std::optional<Listening> Inbox::listen_sink(Glue& glue, Sink sink) {
  std::vector<std::string> early;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto* own = std::get_if<CollectingOwn>(&state_)) {
      early = std::move(own->urls);
      state_ = Serving{};
    } else if (std::holds_alternative<Collecting>(state_) || std::holds_alternative<Closed>(state_)) {
      if (!glue.install()) return std::nullopt;
      if (auto* c = std::get_if<Collecting>(&state_)) early = std::move(c->urls);
      state_ = Serving{};
    }
    id = next_id_++;
    std::get<Serving>(state_).sinks.emplace_back(id, sink);
  }
  for (const auto& url : early) (*sink)(url);
  return Listening(*this, id);
}

void Inbox::receive(std::string url) {
  Sink first;
  {
    std::lock_guard lock(mutex_);
    std::visit(base::Overloaded{
                   [&](Collecting& c) { c.urls.push_back(std::move(url)); },
                   [&](CollectingOwn& c) { c.urls.push_back(std::move(url)); },
                   [&](Serving& s) {
                     if (!s.sinks.empty()) first = s.sinks.front().second;
                   },
                   [](Closed&) {},
               },
               state_);
  }
  if (first) (*first)(url);
}

void Inbox::settle(Glue& glue) {
  std::lock_guard lock(mutex_);
  if (std::holds_alternative<CollectingOwn>(state_)) {
    glue.remove();
    state_ = Closed{};
  } else if (std::holds_alternative<Collecting>(state_)) {
    state_ = Closed{};
  } else if (auto* s = std::get_if<Serving>(&state_); s && s->sinks.empty()) {
    glue.remove();
    state_ = Closed{};
  }
}

void Inbox::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto* s = std::get_if<Serving>(&state_))
    std::erase_if(s->sinks, [&](const auto& entry) { return entry.first == id; });
}

State Inbox::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Inbox& inbox() {
  static Inbox box;
  return box;
}

void prepare() {
  static Native native;
  inbox().prepare(native);
}

void settle() {
  static Native native;
  inbox().settle(native);
}

}  // namespace veda::open_url::incoming
