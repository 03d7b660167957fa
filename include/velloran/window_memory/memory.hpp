#pragma once
// Where each application's windows were last placed, by bundle identifier, so that a
// relaunched application gets its windows back. The titles and documents held here
// belong to other applications: the file is owner-only and no log line carries them.
#include <velloran/geometry.hpp>
#include <velloran/workspace/id.hpp>

#include <base/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::window_memory {

inline constexpr std::size_t MAX_APPS = 128;
inline constexpr std::size_t MAX_RETURNING = 128;
inline constexpr std::size_t MAX_BUNDLE_ID_BYTES = 255;
inline constexpr std::size_t MAX_WINDOWS = 32;
inline constexpr std::size_t MAX_DOCUMENT_CHARS = 1024;
inline constexpr std::size_t MAX_TITLE_CHARS = 512;

struct RememberedWindow {
  workspace::WorkspaceId workspace;
  geometry::Rect frame;
  bool floating = false;
  std::optional<std::string> document;  // "AXDocument"
  std::optional<std::string> title;     // "AXTitle"

  // The same placement of the same window; titles compare without unread counters or case.
  bool same_identity(const RememberedWindow& other) const;
  bool operator==(const RememberedWindow&) const = default;
};

struct RememberedApp {
  std::uint64_t updated_at = 0;  // seconds since 1970
  std::vector<RememberedWindow> windows;

  bool operator==(const RememberedApp&) const = default;
};

struct WindowMemory {
  // Ordered by the identifiers' bytes, so the file is the same for the same memory.
  std::map<std::string, RememberedApp, std::less<>> apps;
  // Applications recalled on every launch.
  std::set<std::string, std::less<>> returning;

  // Stores the application's windows; false when nothing changed.
  bool record(std::string_view bundle_id, std::vector<RememberedWindow> windows, std::uint64_t now);
  // Adds the application to `returning`; false when it was not added.
  bool mark_returning(std::string_view bundle_id);
  // The first broken limit, as a message.
  std::expected<void, std::string> validate() const;

  bool operator==(const WindowMemory&) const = default;
};

// Trimmed of white space and cut to `max` characters; none when nothing is left.
std::optional<std::string> normalize_bounded(std::string_view text, std::size_t max);
// Lower-cased, bracketed unread counters removed, white space collapsed.
std::string strip_unread_counters(std::string_view text);
// The inside of a bracket pair reads as an unread count: "3", " 12 ", "99+".
bool is_unread_counter(std::string_view inner);

base::json::Json write_json(const RememberedWindow& v);
void read_json(const base::json::Json& j, RememberedWindow& out);
base::json::Json write_json(const RememberedApp& v);
void read_json(const base::json::Json& j, RememberedApp& out);
base::json::Json write_json(const WindowMemory& v);
void read_json(const base::json::Json& j, WindowMemory& out);

}  // namespace velloran::window_memory
