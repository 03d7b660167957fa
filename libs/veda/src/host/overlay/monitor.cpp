#include <veda/host/overlay/monitor.hpp>

#include <platform/ui/panel.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace veda::overlay::monitor {
namespace {

struct Monitor {
  std::uint64_t mask = 0;
  std::shared_ptr<Handler> handler;
  std::map<::platform::ui::panel::PanelServer*, std::uint64_t> installed;  // server → its token
};

// Set when the thread's monitors are destroyed, and readable after that (it has nothing to
// destroy): a holder destroyed later in the thread's end finds the monitors gone, not freed.
bool& torn_down() {
  static thread_local bool gone = false;
  return gone;
}

struct Monitors {
  std::map<std::uint64_t, Monitor> by_token;
  std::vector<::platform::ui::panel::PanelServer*> servers;
  std::uint64_t next = 1;
  Monitors() = default;
  Monitors(const Monitors&) = delete;
  Monitors& operator=(const Monitors&) = delete;
  ~Monitors() { torn_down() = true; }
};

// None once the thread's end destroyed them.
Monitors* monitors() {
  if (torn_down()) return nullptr;
  static thread_local Monitors m;
  return &m;
}

void install(Monitor& m, ::platform::ui::panel::PanelServer& server) {
  if (m.installed.contains(&server)) return;
  // The server holds a share of the handler, so removing the monitor inside it stays safe.
  auto token = server.add_local_monitor(m.mask, [h = m.handler](const ::platform::ui::panel::MonitorEvent& e) {
    if (*h) (*h)(e);
  });
  if (token) m.installed.emplace(&server, *token);
}

}  // namespace

std::uint64_t add_local(std::uint64_t mask, Handler handler) {
  Monitors* found = monitors();
  if (!found) return 0;
  Monitors& all = *found;
  const std::uint64_t token = all.next++;
  Monitor& m = all.by_token[token];
  m.mask = mask;
  m.handler = std::make_shared<Handler>(std::move(handler));
  for (auto* server : all.servers) install(m, *server);
  return token;
}

void remove(std::uint64_t token) {
  Monitors* found = monitors();
  if (!found) return;
  Monitors& all = *found;
  auto it = all.by_token.find(token);
  if (it == all.by_token.end()) return;
  for (const auto& [server, server_token] : it->second.installed) server->remove_monitor(server_token);
  all.by_token.erase(it);
}

void attach(::platform::ui::panel::PanelServer& server) {
  Monitors* found = monitors();
  if (!found) return;
  Monitors& all = *found;
  if (std::find(all.servers.begin(), all.servers.end(), &server) != all.servers.end()) return;
  all.servers.push_back(&server);
  for (auto& [token, m] : all.by_token) install(m, server);
}

}  // namespace veda::overlay::monitor
