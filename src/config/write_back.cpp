#include <velloran/config/write_back.hpp>
#include <velloran/state_file.hpp>
#include <velloran/workspace/workspaces.hpp>

#include "text.hpp"

#include <base/panic.hpp>
#include <fmt/format.h>
#include <tomledit/document.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace velloran::config::write {

namespace fs = std::filesystem;
using tomledit::Array;
using tomledit::ArrayOfTables;
using tomledit::Document;
using tomledit::InlineTable;
using tomledit::Item;
using tomledit::Table;
using tomledit::TableLike;
using tomledit::Value;

namespace {

// The budget of the system's own path resolution, so a chain we follow by hand fails
// where the system would.
constexpr int MAX_LINKS = 40;
constexpr base::Duration FIRST_PAUSE = std::chrono::milliseconds(1);
constexpr base::Duration LONGEST_PAUSE = std::chrono::milliseconds(50);
constexpr std::string_view SPACE = " \t\r\n\f\v";

FileError last_error() { return FileError(std::error_code(errno, std::system_category())); }

std::expected<fs::path, FileError> read_link(const fs::path& path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) < buffer.size()) return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<fs::path> canonical_of(const fs::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  fs::path out(real);
  std::free(real);
  return out;
}

// A chain that ends at a file not created yet: the system cannot canonicalise it, so the
// links are followed one at a time.
std::expected<fs::path, FileError> follow_dangling_chain(const fs::path& start) {
  fs::path current = start;
  for (int followed = 0;;) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(status.st_mode)) return current;
    auto target = read_link(current);
    if (!target) return std::unexpected(target.error());
    fs::path next;
    if (target->is_absolute()) {
      next = *target;
    } else {
      fs::path folder = current.parent_path();
      if (folder.empty()) folder = ".";
      next = canonical_of(folder).value_or(folder) / *target;
    }
    if (++followed == MAX_LINKS) {
      return std::unexpected(FileError(std::make_error_code(std::errc::invalid_argument),
                                       fmt::format("too many levels of symbolic links while resolving {}",
                                                   start.string())));
    }
    current = std::move(next);
  }
}

fs::path folder_of(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

FileError timed_out(base::Duration wait, const fs::path& folder) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  return FileError(std::make_error_code(std::errc::timed_out),
                   fmt::format("timed out after {} ms waiting for the lock on {}", millis, folder.string()));
}

// flock has no time limit of its own; polling keeps the wait bounded and runs on any clock.
std::expected<void, FileError> flock_until(int fd, base::Instant deadline, base::Duration wait,
                                           const fs::path& folder, base::Clock& clock) {
  base::Duration pause = FIRST_PAUSE;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(last_error());
    base::Instant now = clock.now();
    if (now >= deadline) return std::unexpected(timed_out(wait, folder));
    clock.sleep_for(std::min(pause, deadline.saturating_since(now)));
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
}

// ---- reading ----

std::expected<std::string, std::string> read_text(const fs::path& target) {
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string("version = 1\n");
    return std::unexpected(last_error().message());
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError error = last_error();
      ::close(fd);
      return std::unexpected(error.message());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

// ---- the edit ----

std::optional<WorkspaceId> workspace_of(const Value& value) {
  if (auto number = value.as_integer()) {
    auto id = WorkspaceId::from_integer(*number);
    return id ? std::optional(*id) : std::nullopt;
  }
  if (const std::string* s = value.as_string()) {
    auto id = WorkspaceId::parse(*s);
    return id ? std::optional(*id) : std::nullopt;
  }
  return std::nullopt;
}

bool names(const TableLike& entry, WorkspaceId workspace) {
  const Item* item = entry.get("workspace");
  const Value* value = item ? item->as_value() : nullptr;
  return value && workspace_of(*value) == workspace;
}

// Whether some rule sends windows to the workspace, in either form of the rules array.
bool rule_names(const Document& doc, WorkspaceId workspace) {
  const Item* rules = doc.root().get("rules");
  if (!rules) return false;
  if (const ArrayOfTables* tables = rules->as_array_of_tables()) {
    return std::ranges::any_of(*tables, [&](const Table& t) { return names(t, workspace); });
  }
  if (const Array* list = rules->as_array()) {
    return std::ranges::any_of(*list, [&](const Value& v) {
      const InlineTable* t = v.as_inline_table();
      return t && names(*t, workspace);
    });
  }
  return false;
}

std::string monitor_text(const DisplaySelector& monitor) {
  if (monitor.is_main()) return "main";
  if (monitor.is_secondary()) return "secondary";
  return *monitor.preferred_name();
}

Value written_workspace(WorkspaceId workspace) {
  if (workspace.is_numbered()) return Value(std::int64_t{workspace.value()});
  return Value(workspace.text());
}

// A replaced value keeps the old one's decoration, so an end-of-line comment survives.
void set_value(TableLike& entry, const std::string& monitor) { entry.set("monitor", Value(monitor)); }

template <typename T>
void fill_new_entry(T& entry, WorkspaceId workspace, const std::string& monitor) {
  entry.insert("workspace", Item(written_workspace(workspace)));
  entry.insert("monitor", Item(Value(monitor)));
}

bool space(char c) { return SPACE.find(c) != std::string_view::npos; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

std::string_view trim_line_breaks(std::string_view s) {
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Lines above the entry's last blank line stay in the file; the ones below go with it.
std::optional<std::string> comment_lines(std::string_view prefix) {
  std::optional<std::size_t> cut;
  for (std::size_t start = 0; start < prefix.size();) {
    std::size_t nl = prefix.find('\n', start);
    if (nl == std::string_view::npos) break;
    std::string_view line = prefix.substr(start, nl + 1 - start);
    if (std::ranges::all_of(line, space)) cut = nl + 1;
    start = nl + 1;
  }
  if (!cut) return std::nullopt;
  std::string_view block = trim_end(prefix.substr(0, *cut));
  if (block.find('#') == std::string_view::npos) return std::nullopt;
  return std::string(block) + "\n";
}

void prepend(tomledit::Text& prefix, std::string_view text) {
  prefix = std::string(text) + prefix.value_or("");
}

void walk(Table& table, std::optional<std::int64_t> after, Table*& best) {
  auto consider = [&](Table& t) {
    auto p = t.position();
    if (!p || (after && *p <= *after)) return;
    if (!best || *p < *best->position()) best = &t;
  };
  for (auto& entry : table.entries()) {
    if (Table* sub = entry.item.as_table()) {
      consider(*sub);
      walk(*sub, after, best);
    } else if (ArrayOfTables* tables = entry.item.as_array_of_tables()) {
      for (Table& t : *tables) {
        consider(t);
        walk(t, after, best);
      }
    }
  }
}

// The table whose header comes first after `after` (after nothing: the first of all).
Table* next_table(Document& doc, std::optional<std::int64_t> after) {
  Table* best = nullptr;
  walk(doc.root(), after, best);
  return best;
}

void keep_comment(Document& doc, std::string_view block, std::optional<std::int64_t> position) {
  if (position) {
    if (Table* next = next_table(doc, position)) {
      prepend(next->decor().prefix, block);
      return;
    }
  }
  // Only the leading line breaks go: the block still ends its own line.
  std::string_view rest = block;
  while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
  doc.set_trailing("\n" + std::string(rest) + doc.trailing());
}

void remove_inline_workspaces(Document& doc) {
  Table& root = doc.root();
  tomledit::Entry* entry = root.find_entry("workspaces");
  if (!entry) return;
  std::vector<std::string> texts;
  if (auto block = comment_lines(entry->line_leading().value_or(""))) texts.push_back(std::move(*block));
  if (const Array* list = entry->item.as_array(); list && list->trailing() &&
                                                   list->trailing()->find('#') != std::string::npos) {
    texts.push_back(*list->trailing());
  }
  std::optional<std::string> next_key = root.next_value_key_after("workspaces");
  root.remove("workspaces");

  std::string joined;
  bool first = true;
  for (const std::string& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!first) joined += '\n';
      joined += trim(line);
      first = false;
    }
  }
  std::string block(trim_line_breaks(joined));
  if (block.find('#') == std::string::npos) return;
  block += '\n';
  if (next_key) {
    if (tomledit::Entry* next = root.find_entry(*next_key)) {
      prepend(next->line_leading(), block);
      return;
    }
  }
  if (Table* first_table = next_table(doc, std::nullopt)) {
    prepend(first_table->decor().prefix, "\n" + block);
    return;
  }
  keep_comment(doc, block, std::nullopt);
}

// `workspaces = [ { .. }, .. ]`: the inline form stays inline.
void edit_inline(Document& doc, Array& list, WorkspaceId workspace, const std::optional<std::string>& monitor) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < list.size() && !found; ++i) {
    const InlineTable* t = list[i].as_inline_table();
    if (t && names(*t, workspace)) found = i;
  }
  if (monitor) {
    if (found) {
      set_value(*list[*found].as_inline_table(), *monitor);
    } else {
      InlineTable entry;
      fill_new_entry(entry, workspace, *monitor);
      list.push(Value(std::move(entry)));
    }
    return;
  }
  if (!found) return;
  std::size_t index = *found;
  std::optional<std::string> block = comment_lines(list[index].decor().prefix.value_or(""));
  list.remove(index);
  if (block) {
    if (index < list.size()) {
      prepend(list[index].decor().prefix, *block);
    } else {
      list.set_trailing(*block + list.trailing().value_or(""));
    }
  }
  if (list.empty()) remove_inline_workspaces(doc);
}

// `[[workspaces]]` tables, or no workspaces at all.
void edit_tables(Document& doc, WorkspaceId workspace, const std::optional<std::string>& monitor) {
  Table& root = doc.root();
  Item* item = root.get("workspaces");
  ArrayOfTables* tables = item ? item->as_array_of_tables() : nullptr;
  if (!tables) {
    if (!monitor) return;
    root.insert("workspaces", Item(ArrayOfTables()));
    tables = root.get("workspaces")->as_array_of_tables();
  }
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < tables->size() && !found; ++i) {
    if (names((*tables)[i], workspace)) found = i;
  }
  if (monitor) {
    if (found) {
      set_value((*tables)[*found], *monitor);
    } else {
      Table entry;
      fill_new_entry(entry, workspace, *monitor);
      tables->push(std::move(entry));
    }
    return;
  }
  if (!found) return;
  Table& entry = (*tables)[*found];
  std::optional<std::int64_t> position = entry.position();
  std::optional<std::string> block = comment_lines(entry.decor().prefix.value_or(""));
  tables->remove(*found);
  if (tables->empty()) root.remove("workspaces");
  if (block) keep_comment(doc, *block, position);
}

// None: remove the workspace's entry.
void apply_edit(Document& doc, WorkspaceId workspace, const std::optional<std::string>& monitor) {
  Item* item = doc.root().get("workspaces");
  if (Array* list = item ? item->as_array() : nullptr) {
    edit_inline(doc, *list, workspace, monitor);
  } else {
    edit_tables(doc, workspace, monitor);
  }
}

}  // namespace

// ---- the lock ----

ConfigLock::ConfigLock(ConfigLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), folder_(std::move(other.folder_)) {}

ConfigLock& ConfigLock::operator=(ConfigLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

ConfigLock::~ConfigLock() { release(); }

void ConfigLock::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<fs::path, FileError> resolve_write_target(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return path;
    return std::unexpected(last_error());
  }
  if (!S_ISLNK(status.st_mode)) return path;
  if (auto real = canonical_of(path)) return *real;
  if (errno != ENOENT) return std::unexpected(last_error());
  return follow_dangling_chain(path);
}

std::expected<ConfigLock, FileError> lock_config(const fs::path& path, base::Duration wait, base::Clock& clock) {
  const base::Instant deadline = clock.now() + wait;
  for (;;) {
    auto target = resolve_write_target(path);
    if (!target) return std::unexpected(target.error());
    fs::path folder = folder_of(*target);
    std::error_code created;
    fs::create_directories(folder, created);
    if (created) return std::unexpected(FileError(created));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    if (auto locked = flock_until(fd, deadline, wait, folder, clock); !locked) {
      ::close(fd);
      return std::unexpected(locked.error());
    }
    // The link may have moved while we waited: what counts is the target seen under the lock.
    auto settled = resolve_write_target(path);
    if (!settled) {
      ::close(fd);
      return std::unexpected(settled.error());
    }
    if (folder_of(*settled) == folder) return ConfigLock(fd, std::move(*settled), std::move(folder));
    ::close(fd);
    if (clock.now() >= deadline) return std::unexpected(timed_out(wait, folder));
  }
}

std::expected<void, FileError> write_config_atomic(const fs::path& path, std::string_view text) {
  auto target = resolve_write_target(path);
  if (!target) return std::unexpected(target.error());
  auto written = state_file::write_atomic_as(*target, text, false);
  if (!written) return std::unexpected(FileError(written.error()));
  return {};
}

std::expected<void, FileError> write_config_atomic(const ConfigLock& lock, std::string_view text) {
  if (!lock.held()) base::panic("write_config_atomic: the configuration lock was already released");
  auto written = state_file::write_atomic_as(lock.target(), text, false);
  if (!written) return std::unexpected(FileError(written.error()));
  return {};
}

std::expected<Config, std::string> save_workspace_monitor_at(const fs::path& path, WorkspaceId workspace,
                                                             const DisplaySelector& monitor,
                                                             base::Duration lock_wait, base::Clock& clock) {
  using Failure = std::unexpected<std::string>;
  const std::string shown = path.string();
  auto lock = lock_config(path, lock_wait, clock);
  if (!lock) return Failure(fmt::format("failed to lock {}: {}", shown, lock.error().message()));

  // The file read is the one that will be replaced: the target resolved under the lock.
  auto text = read_text(lock->target());
  if (!text) return Failure(fmt::format("failed to read {}: {}", shown, text.error()));
  if (auto current = parse_path(path, *text); !current) return Failure(current.error());
  auto doc = Document::parse(*text);
  if (!doc) return Failure(fmt::format("{}: {}", shown, doc.error().message()));

  std::optional<std::string> set_to;
  bool on_default_lane = monitor == workspace::default_lane(workspace);
  // A lettered workspace that no rule uses exists only through its entry, so it keeps one.
  if (!on_default_lane || (!workspace.is_numbered() && !rule_names(*doc, workspace))) {
    set_to = monitor_text(monitor);
  }
  apply_edit(*doc, workspace, set_to);

  std::string edited = doc->to_string();
  auto config = Config::parse(edited);
  if (!config) return Failure(fmt::format("refusing to write invalid config.toml: {}", config.error()));
  if (auto written = write_config_atomic(*lock, edited); !written) {
    return Failure(fmt::format("failed to write {}: {}", shown, written.error().message()));
  }
  return config;
}

}  // namespace velloran::config::write
