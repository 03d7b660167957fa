#include <velloran/journal/read.hpp>

#include "json_scan.hpp"
#include "names.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>
#include "os_error.hpp"

namespace velloran::journal {

namespace {

using scan::Entry;
using scan::NONE;
using scan::Type;
using scan::Value;

using names::HALVORN_KINDS;
using names::HALVORN_STATES;
using names::KINDS;
using names::PLACEMENT_SOURCES;
using names::WINDOW_ROLES;

// Reads records off one parsed line. Every reader returns false when the value does not
// fit, which fails the whole line.
class Reader {
 public:
  explicit Reader(const scan::Scanner& s) : s_(s) {}

  const Value& at(std::uint32_t i) const { return s_.value(i); }

  // The slots of `keys` filled from an object (by key; others ignored) or, where
  // allowed, from an array (by position; longer than the record fails).
  template <std::size_t N>
  bool fields(std::uint32_t index, const std::array<std::string_view, N>& keys, std::array<std::uint32_t, N>& slots,
              bool array_form) const {
    slots.fill(NONE);
    const Value& v = at(index);
    if (v.type == Type::Object) {
      for (std::uint32_t i = 0; i < v.count; ++i) {
        const Entry& e = s_.entry(v, i);
        std::string_view key = s_.view(e.key);
        for (std::size_t k = 0; k < N; ++k) {
          if (key == keys[k]) {
            slots[k] = e.value;
            break;
          }
        }
      }
      return true;
    }
    if (array_form && v.type == Type::Array) {
      if (v.count > N) return false;
      for (std::uint32_t i = 0; i < v.count; ++i) slots[i] = s_.entry(v, i).value;
      return true;
    }
    return false;
  }

  template <class T>
  bool integer(std::uint32_t index, T& out) const {
    const Value& v = at(index);
    if (v.type == Type::UInt) {
      if (v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v.magnitude);
      return true;
    }
    if constexpr (std::is_signed_v<T>) {
      if (v.type == Type::NegInt) {
        // The most negative value's magnitude is one more than the largest value.
        if (v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
        out = static_cast<T>(-static_cast<std::int64_t>(v.magnitude - 1) - 1);
        return true;
      }
    }
    return false;
  }

  bool boolean(std::uint32_t index, bool& out) const {
    const Value& v = at(index);
    if (v.type != Type::Bool) return false;
    out = v.truth;
    return true;
  }

  bool text(std::uint32_t index, std::string& out) const {
    const Value& v = at(index);
    if (v.type != Type::String) return false;
    out.assign(s_.view(v.text));
    return true;
  }

  template <class E, std::size_t N>
  bool enumeration(std::uint32_t index, const std::array<std::string_view, N>& choices, E& out) const {
    const Value& v = at(index);
    std::string_view got;
    if (v.type == Type::String) {
      got = s_.view(v.text);
    } else if (v.type == Type::Object && v.count == 1) {
      const Entry& e = s_.entry(v, 0);
      const Value& payload = at(e.value);
      bool empty = payload.type == Type::Null || (payload.type == Type::Object && payload.count == 0);
      if (!empty) return false;
      got = s_.view(e.key);
    } else {
      return false;
    }
    for (std::size_t k = 0; k < N; ++k) {
      if (got == choices[k]) {
        out = static_cast<E>(k);
        return true;
      }
    }
    return false;
  }

  bool workspace(std::uint32_t index, WorkspaceId& out) const {
    const Value& v = at(index);
    std::expected<WorkspaceId, std::string> w = std::unexpected(std::string());
    if (v.type == Type::UInt) {
      if (v.magnitude > 255) return false;
      w = WorkspaceId::make(static_cast<std::uint8_t>(v.magnitude));
    } else if (v.type == Type::String) {
      w = WorkspaceId::parse(s_.view(v.text));
    } else {
      return false;
    }
    if (!w) return false;
    out = *w;
    return true;
  }

  bool rect(std::uint32_t index, Rect& out) const {
    static constexpr std::array<std::string_view, 4> NAMES = {"x", "y", "width", "height"};
    const Value& v = at(index);
    if (v.type == Type::Array && v.count != 4) return false;
    std::array<std::uint32_t, 4> f{};
    if (!fields(index, NAMES, f, true)) return false;
    for (auto slot : f) {
      if (slot == NONE) return false;
    }
    return integer(f[0], out.x) && integer(f[1], out.y) && integer(f[2], out.width) && integer(f[3], out.height);
  }

  template <class T, class Fn>
  bool list(std::uint32_t index, std::vector<T>& out, Fn&& item) const {
    const Value& v = at(index);
    if (v.type != Type::Array) return false;
    out.clear();
    out.reserve(v.count);
    for (std::uint32_t i = 0; i < v.count; ++i) {
      T t{};
      if (!item(s_.entry(v, i).value, t)) return false;
      out.push_back(std::move(t));
    }
    return true;
  }

  bool rects(std::uint32_t index, std::vector<Rect>& out) const {
    return list(index, out, [&](std::uint32_t i, Rect& r) { return rect(i, r); });
  }
  bool workspaces(std::uint32_t index, std::vector<WorkspaceId>& out) const {
    return list(index, out, [&](std::uint32_t i, WorkspaceId& w) { return workspace(i, w); });
  }

  // Absent or null is none.
  template <class T, class Fn>
  bool optional(std::uint32_t slot, std::optional<T>& out, Fn&& read) const {
    out.reset();
    if (slot == NONE || at(slot).type == Type::Null) return true;
    T t{};
    if (!read(slot, t)) return false;
    out = std::move(t);
    return true;
  }

  bool arranged_window(std::uint32_t index, ArrangedWindow& out) const {
    static constexpr std::array<std::string_view, 7> NAMES = {"window", "pid",  "bundle_id", "frame",
                                                              "owner",  "role", "parked"};
    std::array<std::uint32_t, 7> f{};
    if (!fields(index, NAMES, f, true)) return false;
    if (f[0] == NONE || f[1] == NONE || f[2] == NONE || f[5] == NONE) return false;
    if (!integer(f[0], out.window) || !integer(f[1], out.pid) || !text(f[2], out.bundle_id)) return false;
    if (!optional(f[3], out.frame, [&](std::uint32_t i, Rect& r) { return rect(i, r); })) return false;
    if (!optional(f[4], out.owner, [&](std::uint32_t i, WorkspaceId& w) { return workspace(i, w); })) return false;
    if (!enumeration(f[5], WINDOW_ROLES, out.role)) return false;
    out.parked = false;
    return f[6] == NONE || boolean(f[6], out.parked);
  }

  bool arranged_windows(std::uint32_t index, std::vector<ArrangedWindow>& out) const {
    return list(index, out, [&](std::uint32_t i, ArrangedWindow& w) { return arranged_window(i, w); });
  }

  bool arrangement(std::uint32_t index, Arrangement& out) const {
    static constexpr std::array<std::string_view, 3> NAMES = {"displays", "active", "windows"};
    std::array<std::uint32_t, 3> f{};
    if (!fields(index, NAMES, f, true)) return false;
    if (f[0] == NONE || f[1] == NONE || f[2] == NONE) return false;
    return rects(f[0], out.displays) && workspaces(f[1], out.active) && arranged_windows(f[2], out.windows);
  }

  bool window_change(std::uint32_t index, WindowChange& out) const {
    static constexpr std::array<std::string_view, 3> NAMES = {"window", "before", "after"};
    std::array<std::uint32_t, 3> f{};
    if (!fields(index, NAMES, f, true)) return false;
    if (f[0] == NONE || !integer(f[0], out.window)) return false;
    auto window = [&](std::uint32_t i, ArrangedWindow& w) { return arranged_window(i, w); };
    return optional(f[1], out.before, window) && optional(f[2], out.after, window);
  }

  bool halvorn(std::uint32_t index, Halvorn& out) const {
    static constexpr std::array<std::string_view, 6> NAMES = {"kind",      "window", "bundle_id",
                                                              "workspace", "frame",  "expected"};
    std::array<std::uint32_t, 6> f{};
    if (!fields(index, NAMES, f, true)) return false;
    if (f[0] == NONE || f[1] == NONE || f[2] == NONE) return false;
    if (!enumeration(f[0], HALVORN_KINDS, out.kind) || !integer(f[1], out.window) || !text(f[2], out.bundle_id)) {
      return false;
    }
    auto r = [&](std::uint32_t i, Rect& v) { return rect(i, v); };
    return optional(f[3], out.workspace, [&](std::uint32_t i, WorkspaceId& w) { return workspace(i, w); }) &&
           optional(f[4], out.frame, r) && optional(f[5], out.expected, r);
  }

  // The event's fields from the line's own object.
  bool event_fields(std::uint32_t line, event::Start& e) const {
    static constexpr std::array<std::string_view, 6> NAMES = {"version", "pid",    "restored_state",
                                                              "slots",   "parked", "remembered_apps"};
    std::array<std::uint32_t, 6> f{};
    if (!required(line, NAMES, f)) return false;
    return text(f[0], e.version) && integer(f[1], e.pid) && boolean(f[2], e.restored_state) &&
           integer(f[3], e.slots) && integer(f[4], e.parked) && integer(f[5], e.remembered_apps);
  }
  bool event_fields(std::uint32_t line, event::Snapshot& e) const {
    static constexpr std::array<std::string_view, 1> NAMES = {"arrangement"};
    std::array<std::uint32_t, 1> f{};
    return required(line, NAMES, f) && arrangement(f[0], e.arrangement);
  }
  bool event_fields(std::uint32_t line, event::Diff& e) const {
    static constexpr std::array<std::string_view, 3> NAMES = {"active", "displays", "changes"};
    std::array<std::uint32_t, 3> f{};
    if (!fields(line, NAMES, f, false)) return false;
    if (!optional(f[0], e.active, [&](std::uint32_t i, std::vector<WorkspaceId>& w) { return workspaces(i, w); })) {
      return false;
    }
    if (!optional(f[1], e.displays, [&](std::uint32_t i, std::vector<Rect>& r) { return rects(i, r); })) {
      return false;
    }
    e.changes.clear();
    if (f[2] == NONE) return true;
    return list(f[2], e.changes, [&](std::uint32_t i, WindowChange& c) { return window_change(i, c); });
  }
  bool event_fields(std::uint32_t line, event::Halvorn& e) const {
    static constexpr std::array<std::string_view, 3> NAMES = {"state", "halvorn", "duration_ms"};
    std::array<std::uint32_t, 3> f{};
    if (!fields(line, NAMES, f, false) || f[0] == NONE || f[1] == NONE) return false;
    return enumeration(f[0], HALVORN_STATES, e.state) && halvorn(f[1], e.halvorn) &&
           optional(f[2], e.duration_ms, [&](std::uint32_t i, std::uint64_t& d) { return integer(i, d); });
  }
  bool event_fields(std::uint32_t line, event::Recall& e) const {
    static constexpr std::array<std::string_view, 4> NAMES = {"bundle_id", "window", "workspace", "floating"};
    std::array<std::uint32_t, 4> f{};
    return required(line, NAMES, f) && text(f[0], e.bundle_id) && integer(f[1], e.window) &&
           workspace(f[2], e.workspace) && boolean(f[3], e.floating);
  }
  bool event_fields(std::uint32_t line, event::RecallExpired& e) const {
    static constexpr std::array<std::string_view, 2> NAMES = {"bundle_id", "unclaimed"};
    std::array<std::uint32_t, 2> f{};
    return required(line, NAMES, f) && text(f[0], e.bundle_id) && integer(f[1], e.unclaimed);
  }
  bool event_fields(std::uint32_t line, event::Remembered& e) const {
    static constexpr std::array<std::string_view, 2> NAMES = {"bundle_id", "windows"};
    std::array<std::uint32_t, 2> f{};
    return required(line, NAMES, f) && text(f[0], e.bundle_id) && integer(f[1], e.windows);
  }
  bool event_fields(std::uint32_t line, event::Restore& e) const {
    static constexpr std::array<std::string_view, 3> NAMES = {"reason", "requested", "failed"};
    std::array<std::uint32_t, 3> f{};
    return required(line, NAMES, f) && text(f[0], e.reason) && integer(f[1], e.requested) &&
           integer(f[2], e.failed);
  }
  bool event_fields(std::uint32_t line, event::WrongPlacement& e) const {
    static constexpr std::array<std::string_view, 6> NAMES = {"bundle_id", "window",   "source",
                                                              "placed",    "moved_to", "after_ms"};
    std::array<std::uint32_t, 6> f{};
    return required(line, NAMES, f) && text(f[0], e.bundle_id) && integer(f[1], e.window) &&
           enumeration(f[2], PLACEMENT_SOURCES, e.source) && workspace(f[3], e.placed) &&
           workspace(f[4], e.moved_to) && integer(f[5], e.after_ms);
  }
  bool event_fields(std::uint32_t, event::MarkedWrong&) const { return true; }
  bool event_fields(std::uint32_t, event::Stop&) const { return true; }

  std::optional<JournalLine> line(std::uint32_t root) const {
    const Value& v = at(root);
    if (v.type != Type::Object) return std::nullopt;
    std::uint32_t t = NONE;
    std::uint32_t kind = NONE;
    for (std::uint32_t i = 0; i < v.count; ++i) {
      const Entry& e = s_.entry(v, i);
      std::string_view key = s_.view(e.key);
      if (key == "t") {
        t = e.value;
      } else if (key == "kind") {
        kind = e.value;
      }
    }
    if (t == NONE || kind == NONE) return std::nullopt;
    JournalLine out;
    if (!integer(t, out.t)) return std::nullopt;
    std::size_t position = 0;
    if (!kind_position(kind, position)) return std::nullopt;
    if (!event_at(root, position, out.event)) return std::nullopt;
    return out;
  }

 private:
  template <std::size_t N>
  bool required(std::uint32_t index, const std::array<std::string_view, N>& keys,
                std::array<std::uint32_t, N>& slots) const {
    if (!fields(index, keys, slots, false)) return false;
    for (auto s : slots) {
      if (s == NONE) return false;
    }
    return true;
  }

  bool kind_position(std::uint32_t index, std::size_t& out) const {
    const Value& v = at(index);
    if (v.type == Type::UInt) {
      if (v.magnitude >= JOURNAL_KIND_COUNT) return false;
      out = static_cast<std::size_t>(v.magnitude);
      return true;
    }
    if (v.type != Type::String) return false;
    std::string_view got = s_.view(v.text);
    for (std::size_t k = 0; k < KINDS.size(); ++k) {
      if (got == KINDS[k]) {
        out = k;
        return true;
      }
    }
    return false;
  }

  template <std::size_t I = 0>
  bool event_at(std::uint32_t root, std::size_t position, JournalEvent& out) const {
    if constexpr (I < std::variant_size_v<JournalEvent>) {
      if (position == I) {
        std::variant_alternative_t<I, JournalEvent> e{};
        if (!event_fields(root, e)) return false;
        out = std::move(e);
        return true;
      }
      return event_at<I + 1>(root, position, out);
    } else {
      return false;
    }
  }

  const scan::Scanner& s_;
};


// Feeds one file's lines to `on_line`; 0 or the errno of a failed read.
template <class Fn>
int each_line(int fd, Fn&& on_line) {
  char buffer[8192];
  std::string partial;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (true) {
      std::size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        partial.append(chunk);
        break;
      }
      std::string_view line = chunk.substr(0, nl);
      if (!partial.empty()) {
        partial.append(line);
        line = partial;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      on_line(line);
      partial.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (!partial.empty()) on_line(std::string_view(partial));
  return 0;
}

std::optional<JournalLine> decode_with(scan::Scanner& scanner, std::string_view line) {
  if (!scan::valid_utf8(line)) return std::nullopt;
  std::uint32_t root = scanner.parse(line);
  if (root == NONE) return std::nullopt;
  return Reader(scanner).line(root);
}

}  // namespace

std::optional<JournalLine> decode_line(std::string_view line) {
  // Reused so that steady decoding does not allocate for the parse itself.
  thread_local scan::Scanner scanner;
  return decode_with(scanner, line);
}

std::expected<ReadResult, std::string> read(std::span<const std::filesystem::path> paths) {
  ReadResult result;
  scan::Scanner scanner;
  for (const auto& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(fmt::format("failed to read {}: {}", path.string(), os_error(errno)));
    }
    int err = each_line(fd, [&](std::string_view line) {
      // A torn tail (even one cut inside a character) is one unreadable line, not a broken file.
      if (scan::is_blank(line)) return;
      if (auto record = decode_with(scanner, line)) {
        result.records.push_back(std::move(*record));
      } else {
        ++result.skipped;
      }
    });
    ::close(fd);
    if (err != 0) return std::unexpected("failed to read journal: " + os_error(err));
  }
  return result;
}

}  // namespace velloran::journal
