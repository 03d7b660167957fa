#include <velloran/journal/record.hpp>

#include "names.hpp"

#include <fmt/format.h>

#include <array>

namespace velloran::journal {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t rest = s.size() - i;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return rest >= 2 && (b(i + 1) & 0xc0) == 0x80 ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (rest < 3) return 0;
    unsigned char c1 = b(i + 1);
    unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
    unsigned char hi = c == 0xed ? 0x9f : 0xbf;
    if (c1 < lo || c1 > hi || (b(i + 2) & 0xc0) != 0x80) return 0;
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (rest < 4) return 0;
    unsigned char c1 = b(i + 1);
    unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
    if (c1 < lo || c1 > hi || (b(i + 2) & 0xc0) != 0x80 || (b(i + 3) & 0xc0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void raw(std::string_view s) { out_.append(s); }
  void key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(k);
    out_.append("\":");
  }
  void open_object() {
    out_.push_back('{');
    first_ = true;
  }
  void close_object() {
    out_.push_back('}');
    first_ = false;
  }
  void open_array() {
    out_.push_back('[');
    first_ = true;
  }
  void close_array() {
    out_.push_back(']');
    first_ = false;
  }
  void item() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }

  void u64(std::uint64_t v) { fmt::format_to(std::back_inserter(out_), "{}", v); }
  void i64(std::int64_t v) { fmt::format_to(std::back_inserter(out_), "{}", v); }
  void boolean(bool v) { out_.append(v ? "true" : "false"); }

  void string(std::string_view s) {
    out_.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        out_.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      switch (c) {
        case '"': out_.append("\\\""); ++i; continue;
        case '\\': out_.append("\\\\"); ++i; continue;
        case '\b': out_.append("\\b"); ++i; continue;
        case '\f': out_.append("\\f"); ++i; continue;
        case '\n': out_.append("\\n"); ++i; continue;
        case '\r': out_.append("\\r"); ++i; continue;
        case '\t': out_.append("\\t"); ++i; continue;
        default: break;
      }
      if (c < 0x20) {
        fmt::format_to(std::back_inserter(out_), "\\u{:04x}", c);
        ++i;
        continue;
      }
      std::size_t len = utf8_length(s, i);
      if (len == 0) {
        out_.append("\xef\xbf\xbd");  // U+FFFD for a byte that starts no valid sequence
        ++i;
      } else {
        out_.append(s.substr(i, len));
        i += len;
      }
    }
    out_.push_back('"');
  }

  void rect(const Rect& r) {
    open_object();
    key("x");
    i64(r.x);
    key("y");
    i64(r.y);
    key("width");
    i64(r.width);
    key("height");
    i64(r.height);
    close_object();
  }

  void workspace(WorkspaceId w) {
    if (w.is_numbered()) {
      u64(w.value());
    } else {
      out_.push_back('"');
      out_.push_back(static_cast<char>(w.value() + 54));
      out_.push_back('"');
    }
  }

  void rects(const std::vector<Rect>& list) {
    open_array();
    for (const auto& r : list) {
      item();
      rect(r);
    }
    close_array();
  }

  void workspaces(const std::vector<WorkspaceId>& list) {
    open_array();
    for (auto w : list) {
      item();
      workspace(w);
    }
    close_array();
  }

  void window(const ArrangedWindow& w) {
    open_object();
    key("window");
    u64(w.window);
    key("pid");
    i64(w.pid);
    key("bundle_id");
    string(w.bundle_id);
    if (w.frame) {
      key("frame");
      rect(*w.frame);
    }
    if (w.owner) {
      key("owner");
      workspace(*w.owner);
    }
    key("role");
    string(name(w.role));
    if (w.parked) {
      key("parked");
      boolean(true);
    }
    close_object();
  }

  void arrangement(const Arrangement& a) {
    open_object();
    key("displays");
    rects(a.displays);
    key("active");
    workspaces(a.active);
    key("windows");
    open_array();
    for (const auto& w : a.windows) {
      item();
      window(w);
    }
    close_array();
    close_object();
  }

  void halvorn(const Halvorn& h) {
    open_object();
    key("kind");
    string(name(h.kind));
    key("window");
    u64(h.window);
    key("bundle_id");
    string(h.bundle_id);
    if (h.workspace) {
      key("workspace");
      workspace(*h.workspace);
    }
    if (h.frame) {
      key("frame");
      rect(*h.frame);
    }
    if (h.expected) {
      key("expected");
      rect(*h.expected);
    }
    close_object();
  }

  // The event's fields, flattened into the line's object.
  void fields(const event::Start& e) {
    key("version");
    string(e.version);
    key("pid");
    u64(e.pid);
    key("restored_state");
    boolean(e.restored_state);
    key("slots");
    u64(e.slots);
    key("parked");
    u64(e.parked);
    key("remembered_apps");
    u64(e.remembered_apps);
  }
  void fields(const event::Snapshot& e) {
    key("arrangement");
    arrangement(e.arrangement);
  }
  void fields(const event::Diff& e) {
    if (e.active) {
      key("active");
      workspaces(*e.active);
    }
    if (e.displays) {
      key("displays");
      rects(*e.displays);
    }
    if (!e.changes.empty()) {
      key("changes");
      open_array();
      for (const auto& c : e.changes) {
        item();
        open_object();
        key("window");
        u64(c.window);
        if (c.before) {
          key("before");
          window(*c.before);
        }
        if (c.after) {
          key("after");
          window(*c.after);
        }
        close_object();
      }
      close_array();
    }
  }
  void fields(const event::Halvorn& e) {
    key("state");
    string(name(e.state));
    key("halvorn");
    halvorn(e.halvorn);
    if (e.duration_ms) {
      key("duration_ms");
      u64(*e.duration_ms);
    }
  }
  void fields(const event::Recall& e) {
    key("bundle_id");
    string(e.bundle_id);
    key("window");
    u64(e.window);
    key("workspace");
    workspace(e.workspace);
    key("floating");
    boolean(e.floating);
  }
  void fields(const event::RecallExpired& e) {
    key("bundle_id");
    string(e.bundle_id);
    key("unclaimed");
    u64(e.unclaimed);
  }
  void fields(const event::Remembered& e) {
    key("bundle_id");
    string(e.bundle_id);
    key("windows");
    u64(e.windows);
  }
  void fields(const event::Restore& e) {
    key("reason");
    string(e.reason);
    key("requested");
    u64(e.requested);
    key("failed");
    u64(e.failed);
  }
  void fields(const event::WrongPlacement& e) {
    key("bundle_id");
    string(e.bundle_id);
    key("window");
    u64(e.window);
    key("source");
    string(name(e.source));
    key("placed");
    workspace(e.placed);
    key("moved_to");
    workspace(e.moved_to);
    key("after_ms");
    u64(e.after_ms);
  }
  void fields(const event::MarkedWrong&) {}
  void fields(const event::Stop&) {}

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string_view name(HalvornKind v) { return names::HALVORN_KINDS[static_cast<std::size_t>(v)]; }
std::string_view name(HalvornState v) { return names::HALVORN_STATES[static_cast<std::size_t>(v)]; }
std::string_view name(WindowRole v) { return names::WINDOW_ROLES[static_cast<std::size_t>(v)]; }
std::string_view name(PlacementSource v) { return names::PLACEMENT_SOURCES[static_cast<std::size_t>(v)]; }
std::string_view log_name(PlacementSource v) {
  switch (v) {
    case PlacementSource::Active: return "Active";
    case PlacementSource::Recall: return "Recall";
    case PlacementSource::Rule: return "Rule";
  }
  return "Active";
}
std::string_view name(JournalKind v) { return names::KINDS[static_cast<std::size_t>(v)]; }

void encode_into(const JournalLine& line, std::string& out) {
  Writer w(out);
  w.open_object();
  w.key("t");
  w.u64(line.t);
  w.key("kind");
  w.string(name(line.kind()));
  std::visit([&](const auto& e) { w.fields(e); }, line.event);
  w.close_object();
}

std::string encode(const JournalLine& line) {
  std::string out;
  out.reserve(128);
  encode_into(line, out);
  return out;
}

}  // namespace velloran::journal
