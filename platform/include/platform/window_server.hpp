#pragma once
// The window server's window list and process start times.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::cg {

inline constexpr std::uint32_t WINDOW_LIST_OPTION_ON_SCREEN_ONLY = 1;
inline constexpr std::uint32_t WINDOW_LIST_EXCLUDE_DESKTOP_ELEMENTS = 16;
inline constexpr std::uint32_t NULL_WINDOW_ID = 0;

// Bounds in global points, top-left origin.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Bounds&) const = default;
};

// A field of a list entry as the dictionary holds it: missing, an integer number,
// a floating number, or something else (a text).
using Field = std::variant<std::monostate, std::int64_t, double, std::string>;

// One entry of the window list. Entries are loosely typed so that a reader can skip
// malformed ones the way it must on the real service.
struct WindowInfo {
  bool dictionary = true;  // false: the item is not a dictionary at all
  Field number;            // window number
  Field owner_pid;
  Field layer;
  std::optional<Bounds> bounds;  // absent: missing or not a rectangle dictionary
  std::optional<double> alpha;
  std::optional<std::string> owner_name;
};

// Start time of a process as the process table keeps it.
struct ProcessStartTime {
  std::uint64_t seconds = 0;
  std::uint64_t microseconds = 0;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The list front to back, or absent when the server gives none.
  virtual std::optional<std::vector<WindowInfo>> copy_window_info(std::uint32_t options,
                                                                  std::uint32_t relative_to = NULL_WINDOW_ID) = 0;
  // Absent when the process table has no full record for the pid.
  virtual std::optional<ProcessStartTime> process_start_time(std::int32_t pid) = 0;
};

}  // namespace platform::cg
