#pragma once
// Reading one target of a selection another client owns, under caps: the value lands in a
// property of our window, whole or piece by piece (INCR); a refusal, a wrong type or format, a
// value over the cap or a transfer that stalls gives nothing, never a part.
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11::selection {

using Deadline = std::chrono::steady_clock::time_point;
// Handles the connection's events until one matches (returned, the caller frees it); none at
// the deadline or on a broken connection.
using WaitFor = std::function<xcb_generic_event_t*(const std::function<bool(xcb_generic_event_t*)>&, Deadline)>;

struct Reader {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;      // ours: the conversions land on it
  xcb_atom_t property = 0;      // the property they land in
  xcb_atom_t incr = 0;          // the INCR atom
  std::size_t max_bytes = 0;
  std::chrono::milliseconds step_timeout{2000};  // for each answer and each piece
  WaitFor wait_for;
};

// Bytes gathered in blocks mapped for them, none ever grown: what a transfer of unknown
// length holds is its size and at most one block more, and each block goes back to the
// system as soon as it is freed. Wiped as they go.
class Blocks {
 public:
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks();
  // False when no more memory could be mapped (what was added stays).
  bool append(std::string_view bytes);
  std::size_t size() const;
  // The bytes as one string of `kept_capacity` of their size; the blocks are emptied.
  std::string join();
  void clear();

 private:
  struct Block {
    char* data;
    std::size_t used;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

// glibc serves a block this large from its own mapping whatever its mmap threshold has risen
// to, and gives it back to the system when it is freed; an arena would keep it.
inline constexpr std::size_t MAPPED_CAPACITY = std::size_t{32} << 20;
// The capacity of a text read: its size, or for one of a mebibyte or more at least
// MAPPED_CAPACITY (only the pages written are resident).
std::size_t kept_capacity(std::size_t size);

// `target` of `selection` at `time`, taking a value of one of `types`; none when refused,
// mistyped, too large or unfinished by `end`.
std::optional<std::string> convert(const Reader& reader, xcb_atom_t selection, xcb_atom_t target,
                                   std::span<const xcb_atom_t> types, xcb_timestamp_t time, Deadline end);

// Interns each of `names` into `atoms` (as many of them); false when the server answers not.
bool intern(xcb_connection_t* c, std::span<const char* const> names, xcb_atom_t* atoms);

// The `file:` entries of a uri-list, in order; comments and other schemes are left out.
std::vector<std::string_view> file_entries(std::string_view list);

}  // namespace platform::x11::selection
