#include "x11/session.hpp"

#include "x11/events.hpp"

#include <platform/app_bundles.hpp>

#include <xcb/res.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::x11 {

namespace {

constexpr auto WM_RECHECK = std::chrono::seconds(2);
constexpr auto OWNER_RECHECK = std::chrono::milliseconds(100);

// Whether a window's owner still runs; a window with no process found has nothing to check.
bool process_alive(std::int32_t pid) { return pid <= 0 || kill(pid, 0) == 0 || errno == EPERM; }

// Small files of /proc, read often (a process's start time on every owner check): plain
// reads, without a stream's set-up.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const bool failed = n < 0;
      close(fd);
      if (failed) return std::nullopt;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Whether the process's program file or its command name is `executable` (alone or before a
// "-", as a manager built per platform names itself), ignoring ASCII case.
bool runs_as(std::int32_t pid, std::string_view executable) {
  if (executable.empty()) return false;
  const std::string wanted = lower(std::string(executable));
  const auto matches = [&](std::string name) {
    name = lower(std::move(name));
    return name == wanted || (name.size() > wanted.size() && name.starts_with(wanted) && name[wanted.size()] == '-');
  };
  const std::string proc = fmt::format("/proc/{}/", pid);
  if (auto comm = read_file(proc + "comm")) {
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (matches(*comm)) return true;
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(proc + "exe", error);
  return !error && matches(exe.filename().string());
}

}  // namespace

XElement* as_x(const ax::Element& e) { return dynamic_cast<XElement*>(e.get()); }

std::expected<std::unique_ptr<Desktop>, std::string> Desktop::open(const std::string& display) {
  auto first = Connection::open(display);
  if (!first) return std::unexpected(first.error());
  return std::unique_ptr<Desktop>(new Session(display, std::move(*first)));
}

Session::Session(std::string display, std::unique_ptr<Connection> first) : display_(std::move(display)) {
  Connection& c = *first;
  connections_.emplace(std::this_thread::get_id(), std::move(first));
  (void)monitors(c, deadline_after(2.0f));  // sets the origin of global points
}

Session::~Session() {
  events_.reset();
  for (const auto& [pid, fd] : pidfds_) ::close(fd);
}

void Session::on_connection_lost(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_lost_ = std::move(callback);
}

void Session::note_lost() {
  if (lost_.exchange(true)) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = on_lost_;
  }
  if (callback) callback();
}

Connection* Session::connection() {
  if (lost_.load()) return nullptr;
  const auto id = std::this_thread::get_id();
  bool broken = false;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it != connections_.end()) {
      if (!it->second->lost()) return it->second.get();
      broken = true;
    }
  }
  if (broken) {
    note_lost();
    return nullptr;
  }
  auto fresh = Connection::open(display_, 2.0f);
  if (!fresh) {
    note_lost();
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto [it, inserted] = connections_.emplace(id, std::move(*fresh));
  return it->second.get();
}

float Session::timeout_of(const XElement& e) const {
  float t = e.timeout.load();
  return t >= 0 ? t : default_timeout_.load();
}

ax::AXError Session::error_of(Fetched f) {
  switch (f) {
    case Fetched::Ok: return ax::SUCCESS;
    case Fetched::Gone: return ax::INVALID_ELEMENT;
    case Fetched::TimedOut: return ax::CANNOT_COMPLETE;
    case Fetched::Lost: break;
  }
  note_lost();
  return ax::CANNOT_COMPLETE;
}

bool Session::window_manager(Connection& c, Deadline deadline) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    auto it = wm_seen_.find(&c);
    if (it != wm_seen_.end() && now - it->second.second < WM_RECHECK) return it->second.first;
  }
  RootFacts root;
  if (fetch_root(c, deadline, root, false, false) != Fetched::Ok) return false;
  std::lock_guard lock(mutex_);
  wm_seen_[&c] = {root.window_manager, now};
  return root.window_manager;
}

std::optional<std::string> Session::window_manager_name() {
  Connection* c = connection();
  if (!c) return std::nullopt;
  const Deadline deadline = deadline_after(default_timeout_.load());
  RootFacts root;
  if (fetch_root(*c, deadline, root, false) != Fetched::Ok || !root.window_manager) return std::nullopt;
  std::vector<Facts> facts;
  const xcb_window_t check = root.check_window;
  if (fetch_facts(*c, std::span<const xcb_window_t>(&check, 1), NEED_TITLE, deadline, facts) != Fetched::Ok ||
      facts.empty() || !facts[0].exists)
    return std::nullopt;
  auto name = facts[0].net_name ? facts[0].net_name : facts[0].name;
  if (!name || name->empty()) return std::nullopt;
  return name;
}

bool Session::terminate_window_manager(std::string_view name, std::string_view executable) {
  Connection* c = connection();
  if (!c || !c->has_res()) return false;
  const Deadline deadline = deadline_after(default_timeout_.load());
  RootFacts root;
  if (fetch_root(*c, deadline, root, false) != Fetched::Ok || !root.window_manager) return false;
  const xcb_window_t check = root.check_window;
  std::vector<Facts> facts;
  if (fetch_facts(*c, std::span<const xcb_window_t>(&check, 1), NEED_TITLE, deadline, facts) != Fetched::Ok ||
      facts.empty() || !facts[0].exists)
    return false;
  const auto& claim = facts[0].net_name ? facts[0].net_name : facts[0].name;
  if (!claim || *claim != name) return false;
  // Only the process the server itself saw connect: a pid a window states about itself
  // could name any process of ours.
  xcb_res_client_id_spec_t spec{check, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  Pending pending[] = {{xcb_res_query_client_ids(c->get(), 1, &spec).sequence}};
  if (c->wait(pending, deadline) != WaitResult::Done) {
    Connection::free_all(pending);
    return false;
  }
  const std::int32_t pid = local_client_pid(reply_of<xcb_res_query_client_ids_reply_t>(pending[0]));
  Connection::free_all(pending);
  if (pid <= 1 || pid == getpid() || !runs_as(pid, executable)) return false;
  return kill(pid, SIGTERM) == 0;
}

std::optional<Owner> Session::cached_owner(xcb_window_t w) {
  std::lock_guard lock(mutex_);
  auto it = owners_.find(w);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

Fetched Session::list_clients(Connection& c, Deadline deadline, ClientList& out, bool with_focus) {
  // Nothing heard of since the last list, no window went or came, no owner left (a client's
  // windows go with its connection): the same list stands.
  c.read_available();
  const std::optional<std::uint64_t> generation = c.generation();
  if (generation) {
    std::lock_guard lock(mutex_);
    if (auto it = listed_.find(&c);
        it != listed_.end() && it->second.generation == *generation && (it->second.with_focus || !with_focus)) {
      out = it->second.list;
      return Fetched::Ok;
    }
  }
  const Fetched f = build_client_list(c, deadline, out, with_focus);
  if (f == Fetched::Ok && generation) {
    std::lock_guard lock(mutex_);
    listed_[&c] = ListedClients{*generation, with_focus, out};
  }
  return f;
}

Fetched Session::build_client_list(Connection& c, Deadline deadline, ClientList& out, bool with_focus) {
  out = ClientList{};
  if (Fetched f = fetch_root(c, deadline, out.root, true, with_focus); f != Fetched::Ok) return f;
  {
    std::lock_guard lock(mutex_);
    wm_seen_[&c] = {out.root.window_manager, std::chrono::steady_clock::now()};
  }
  if (Fetched f = client_windows(c, out.root, deadline, out.windows); f != Fetched::Ok) return f;
  std::vector<xcb_window_t> unknown;
  {
    std::lock_guard lock(mutex_);
    // The server hands a disconnected client's ids to the next one: an owner that has
    // exited is read again. A switch lists the windows several times within a few
    // milliseconds, so an owner seen running just now is not asked again.
    const auto now = std::chrono::steady_clock::now();
    for (xcb_window_t w : out.windows) {
      auto it = owners_.find(w);
      // This connection has heard of the window without a break since it read its owner;
      // one that did not read it yet reads it now.
      if (c.owner_known(w) && it != owners_.end()) continue;
      if (c.generation()) {
        unknown.push_back(w);
        continue;
      }
      if (it != owners_.end() && now - it->second.alive_at < OWNER_RECHECK) continue;
      if (it != owners_.end() && process_alive(it->second.pid)) {
        it->second.alive_at = now;
        continue;
      }
      unknown.push_back(w);
    }
  }
  if (!unknown.empty()) {
    std::vector<Facts> facts;
    if (Fetched f = fetch_facts(c, unknown, NEED_PID | NEED_CLASS, deadline, facts); f != Fetched::Ok) return f;
    // Windows that name a client leader but no process take the leader's.
    std::vector<xcb_window_t> leaders;
    for (const Facts& f : facts)
      if (f.exists && !f.pid && f.leader && *f.leader != f.window) leaders.push_back(*f.leader);
    std::vector<Facts> leader_facts;
    if (!leaders.empty()) (void)fetch_facts(c, leaders, NEED_PID, deadline, leader_facts);
    std::lock_guard lock(mutex_);
    for (const Facts& f : facts) {
      if (!f.exists) continue;
      Owner owner{static_cast<std::int32_t>(f.pid.value_or(0)), f.klass, std::chrono::steady_clock::now()};
      if (!f.pid && f.leader) {
        for (const Facts& l : leader_facts)
          if (l.window == *f.leader && l.pid) owner.pid = static_cast<std::int32_t>(*l.pid);
      }
      c.owner_read(f.window, owner.pid);
      owners_[f.window] = std::move(owner);
    }
  }
  std::lock_guard lock(mutex_);
  // Forget windows no longer listed: their ids may be handed to another client.
  if (owners_.size() > out.windows.size()) {
    std::set<xcb_window_t> listed(out.windows.begin(), out.windows.end());
    std::erase_if(owners_, [&](const auto& kv) { return !listed.contains(kv.first); });
  }
  std::vector<xcb_window_t> kept;
  for (xcb_window_t w : out.windows) {
    auto it = owners_.find(w);
    if (it == owners_.end()) continue;
    const std::int32_t pid = c.owner_known(w).value_or(it->second.pid);
    if (pid <= 0) continue;
    kept.push_back(w);
    out.pids.push_back(pid);
  }
  out.windows = std::move(kept);
  return Fetched::Ok;
}

std::optional<cg::ProcessStartTime> Session::process_start_time(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (!stat) return std::nullopt;
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Field 22, the start time in clock ticks; fields 3 onwards follow the ')'.
  std::uint64_t ticks = 0;
  {
    std::size_t at = close + 1;
    int field = 2;
    bool found = false;
    while (at < stat->size() && !found) {
      while (at < stat->size() && (*stat)[at] == ' ') ++at;
      const std::size_t end = std::min(stat->find(' ', at), stat->size());
      if (++field == 22) {
        const auto [ptr, ec] = std::from_chars(stat->data() + at, stat->data() + end, ticks);
        if (ec != std::errc() || ptr != stat->data() + end) return std::nullopt;
        found = true;
      }
      at = end;
    }
    if (!found) return std::nullopt;
  }
  // The boot time stands until the machine restarts; read once, not for every window read.
  static const std::optional<std::uint64_t> boot_time = []() -> std::optional<std::uint64_t> {
    auto boot = read_file("/proc/stat");
    if (!boot) return std::nullopt;
    const auto at = boot->find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    try {
      return std::stoull(boot->substr(at + 7));
    } catch (...) {
      return std::nullopt;
    }
  }();
  if (!boot_time) return std::nullopt;
  const std::uint64_t btime = *boot_time;
  const long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  const auto uhz = static_cast<std::uint64_t>(hz);
  return cg::ProcessStartTime{btime + ticks / uhz, (ticks % uhz) * 1'000'000 / uhz};
}

std::optional<AppInfo> Session::app_info(std::int32_t pid, const std::optional<WmClass>& klass) {
  if (pid <= 0) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(pid);
    if (it != apps_.end()) return it->second;
  }
  auto start = process_start_time(pid);
  if (!start) return std::nullopt;  // the process is gone
  AppInfo info;
  info.pid = pid;
  info.launch_date = static_cast<double>(start->seconds) + static_cast<double>(start->microseconds) / 1e6;
  std::string exe;
  if (auto path = app_bundles::shared().executable_path(pid)) exe = path->substr(path->rfind('/') + 1);
  // An entry that names the window class is the application's, whatever its file is called.
  if (klass) info.bundle_id = app_bundles::shared().identifier_for_window_class(klass->klass, klass->instance);
  std::vector<std::string> candidates;
  if (klass) {
    candidates.push_back(klass->klass);
    candidates.push_back(lower(klass->klass));
    candidates.push_back(klass->instance);
  }
  if (!exe.empty()) candidates.push_back(exe);
  for (const auto& id : candidates) {
    if (info.bundle_id) break;
    if (id.empty() || id.find('/') != std::string::npos) continue;
    if (app_bundles::shared().locate(id)) {
      info.bundle_id = id;
      break;
    }
  }
  if (!info.bundle_id) {
    if (klass && !klass->klass.empty())
      info.bundle_id = klass->klass;
    else if (!exe.empty())
      info.bundle_id = exe;
  }
  info.name = klass && !klass->klass.empty() ? klass->klass : exe;
  if (auto comm = read_file(fmt::format("/proc/{}/comm", pid)); comm && info.name.empty()) {
    info.name = *comm;
    while (!info.name.empty() && info.name.back() == '\n') info.name.pop_back();
  }
  std::lock_guard lock(mutex_);
  if (apps_.size() > 4096) {
    apps_.clear();
    for (const auto& [held_pid, fd] : pidfds_) ::close(fd);
    pidfds_.clear();
  }
  apps_[pid] = info;
  return info;
}

// ------------------------------------------------------------------ registry

namespace {

apps::RunningApplication running_of(const AppInfo& info) {
  return apps::RunningApplication{.pid = info.pid,
                                  .launch_date = info.launch_date,
                                  .bundle_id = info.bundle_id,
                                  .localized_name = info.name,
                                  .activation_policy = apps::ActivationPolicy::Regular,
                                  .hidden = false,
                                  .terminated = false};
}

}  // namespace

std::vector<apps::RunningApplication> Session::running_applications() {
  std::vector<apps::RunningApplication> out;
  Connection* c = connection();
  if (!c) return out;
  Connection::Scope scope(*c);
  ClientList list;
  if (error_of(list_clients(*c, deadline_after(default_timeout_.load()), list, false)) != ax::SUCCESS) return out;
  std::set<std::int32_t> seen;
  for (std::size_t i = 0; i < list.windows.size(); ++i) {
    const std::int32_t pid = list.pids[i];
    if (!seen.insert(pid).second) continue;
    auto owner = cached_owner(list.windows[i]);
    // A process that is gone while its window lingers keeps the application off the list.
    auto info = app_info(pid, owner ? owner->klass : std::nullopt);
    if (info) out.push_back(running_of(*info));
  }
  return out;
}

std::optional<apps::WindowIcon> Session::window_icon(std::int32_t pid, std::uint32_t edge) {
  Connection* c = connection();
  if (!c || pid <= 0) return std::nullopt;
  const Deadline deadline = deadline_after(default_timeout_.load());
  ClientList list;
  if (list_clients(*c, deadline, list, false) != Fetched::Ok) return std::nullopt;
  const auto it = std::find(list.pids.begin(), list.pids.end(), pid);
  if (it == list.pids.end()) return std::nullopt;
  const xcb_window_t w = list.windows[static_cast<std::size_t>(it - list.pids.begin())];
  // Room for a few images of the largest side read, no more.
  constexpr std::uint32_t WORDS = 4 * (MAX_ICON_SIDE * MAX_ICON_SIDE + 2);
  Pending pending[] = {
      {xcb_get_property(c->get(), 0, w, c->atom(Atom::NET_WM_ICON), XCB_ATOM_CARDINAL, 0, WORDS).sequence}};
  std::optional<apps::WindowIcon> out;
  if (c->wait(pending, deadline) == WaitResult::Done && pending[0].reply)
    if (auto icon = nearest_icon(property_of(reply_of<xcb_get_property_reply_t>(pending[0])), edge))
      out = apps::WindowIcon{icon->width, icon->height, std::move(icon->rgba)};
  Connection::free_all(pending);
  return out;
}

std::optional<apps::RunningApplication> Session::running_application_with_pid(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(pid);
    if (it != apps_.end()) {
      // A cached record holds only while the same process runs. A descriptor of the process it
      // was checked against says so without reading /proc; it turns readable once that exits.
      if (auto held = pidfds_.find(pid); held != pidfds_.end()) {
        pollfd exited{held->second, POLLIN, 0};
        if (::poll(&exited, 1, 0) == 0) return running_of(it->second);
        ::close(held->second);
        pidfds_.erase(held);
      }
      // Opened before the check, it holds the process the check then reads (or a later one).
      const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      auto start = process_start_time(pid);
      if (start && it->second.launch_date &&
          static_cast<double>(start->seconds) + static_cast<double>(start->microseconds) / 1e6 ==
              *it->second.launch_date) {
        if (fd >= 0) pidfds_.emplace(pid, fd);
        return running_of(it->second);
      }
      if (fd >= 0) ::close(fd);
      apps_.erase(it);
    }
  }
  // Not yet seen with a window: the class comes from its first listed window.
  Connection* c = connection();
  std::optional<WmClass> klass;
  if (c) {
    ClientList list;
    if (list_clients(*c, deadline_after(default_timeout_.load()), list, false) == Fetched::Ok) {
      for (std::size_t i = 0; i < list.windows.size(); ++i)
        if (list.pids[i] == pid) {
          if (auto owner = cached_owner(list.windows[i])) klass = owner->klass;
          break;
        }
    }
  }
  auto info = app_info(pid, klass);
  if (!info) return std::nullopt;
  return running_of(*info);
}

std::optional<apps::RunningApplication> Session::frontmost_application() {
  Connection* c = connection();
  if (!c) return std::nullopt;
  Connection::Scope scope(*c);
  RootFacts root;
  if (fetch_root(*c, deadline_after(default_timeout_.load()), root, false) != Fetched::Ok) return std::nullopt;
  std::optional<std::uint32_t> front = root.active && *root.active ? root.active : root.focus;
  if (!front) return std::nullopt;
  auto owner = cached_owner(*front);
  if (!owner) {
    std::vector<Facts> facts;
    const xcb_window_t w = *front;
    if (fetch_facts(*c, std::span<const xcb_window_t>(&w, 1), NEED_PID | NEED_CLASS,
                    deadline_after(default_timeout_.load()), facts) != Fetched::Ok ||
        facts.empty() || !facts[0].exists || !facts[0].pid)
      return std::nullopt;
    owner = Owner{static_cast<std::int32_t>(*facts[0].pid), facts[0].klass, {}};
  }
  auto info = app_info(owner->pid, owner->klass);
  if (!info) return std::nullopt;
  return running_of(*info);
}

bool Session::await_front(std::int32_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  if (!connection()) return false;
  // A manager names the window it activated on the root, a change heard as an event: each
  // event ends a pause, and the read after it comes from what the events left standing.
  for (;;) {
    if (auto front = frontmost_application(); front && front->pid == pid) return true;
    Connection* c = connection();
    const auto now = std::chrono::steady_clock::now();
    if (!c || c->lost() || now >= until) return true;
    Connection::Scope scope(*c);
    c->pause(std::chrono::ceil<std::chrono::milliseconds>(until - now));
  }
}

bool Session::activate(std::int32_t pid) {
  Connection* c = connection();
  if (!c) return false;
  Connection::Scope scope(*c);
  const Deadline deadline = deadline_after(default_timeout_.load());
  ClientList list;
  if (list_clients(*c, deadline, list, false) != Fetched::Ok) return false;
  for (std::size_t i = list.windows.size(); i-- > 0;) {
    if (list.pids[i] != pid) continue;
    return focus_window(*c, list.windows[i], list.root.window_manager, deadline) == ax::SUCCESS;
  }
  return false;
}

bool Session::terminate(std::int32_t pid) {
  Connection* c = connection();
  if (!c) return false;
  const Deadline deadline = deadline_after(default_timeout_.load());
  ClientList list;
  if (list_clients(*c, deadline, list, false) != Fetched::Ok) return false;
  bool any = false;
  for (std::size_t i = 0; i < list.windows.size(); ++i)
    if (list.pids[i] == pid) any = close_window(*c, list.windows[i], deadline) == ax::SUCCESS || any;
  return any;
}

std::int32_t Session::own_pid() { return static_cast<std::int32_t>(getpid()); }

apps::ObserverToken Session::add_observer(apps::NotificationCallback callback) {
  apps::ObserverToken token = 0;
  {
    std::lock_guard lock(observers_mutex_);
    token = next_token_++;
    app_observers_.emplace(token, std::move(callback));
  }
  start_events();
  return token;
}

void Session::remove_observer(apps::ObserverToken token) {
  std::lock_guard lock(observers_mutex_);
  app_observers_.erase(token);
}

void Session::post_app(apps::Notification n, std::int32_t pid) {
  std::vector<apps::NotificationCallback> callbacks;
  {
    std::lock_guard lock(observers_mutex_);
    for (const auto& [token, cb] : app_observers_) callbacks.push_back(cb);
  }
  if (callbacks.empty()) return;
  std::optional<apps::RunningApplication> app;
  if (pid > 0) {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(pid);
    if (it != apps_.end()) app = running_of(it->second);
  }
  if (!app && pid > 0) {
    app.emplace();
    app->pid = pid;
  }
  for (const auto& cb : callbacks) cb(n, app);
}

}  // namespace platform::x11
