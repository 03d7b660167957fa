#include <veda/overlay/monitor.hpp>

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

struct Monitors {
  std::map<std::uint64_t, Monitor> by_token;
  std::vector<::platform::ui::panel::PanelServer*> servers;
  std::uint64_t next = 1;
};

Monitors& monitors() {
  static thread_local Monitors m;
  return m;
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
  Monitors& all = monitors();
  const std::uint64_t token = all.next++;
  Monitor& m = all.by_token[token];
  m.mask = mask;
  m.handler = std::make_shared<Handler>(std::move(handler));
  for (auto* server : all.servers) install(m, *server);
  return token;
}

void remove(std::uint64_t token) {
  Monitors& all = monitors();
  auto it = all.by_token.find(token);
  if (it == all.by_token.end()) return;
  for (const auto& [server, server_token] : it->second.installed) server->remove_monitor(server_token);
  all.by_token.erase(it);
}

void attach(::platform::ui::panel::PanelServer& server) {
  Monitors& all = monitors();
  if (std::find(all.servers.begin(), all.servers.end(), &server) != all.servers.end()) return;
  all.servers.push_back(&server);
  for (auto& [token, m] : all.by_token) install(m, server);
}

}  // namespace veda::overlay::monitor
