#include "x11/selection_read.hpp"

#include <base/secret.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

namespace platform::x11::selection {

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;
// A property is read in slices of this many 32-bit units, so no reply is larger.
constexpr std::uint32_t SLICE_WORDS = 64u << 10;
constexpr std::size_t TRIM_AFTER = std::size_t{4} << 20;

using Accepted = std::function<bool(xcb_atom_t)>;

// The value of the reader's property whose first slice is `r` (freed here), slice by slice
// into `into`: false when it is not text of one of the accepted types, or would take `into`
// past the cap.
bool take(const Reader& rd, xcb_get_property_reply_t* r, const Accepted& accepted, Blocks& into) {
  const xcb_atom_t type = r->type;
  std::uint32_t offset = 0;
  for (;;) {
    const auto len = static_cast<std::size_t>(xcb_get_property_value_length(r));
    const bool fits = r->format == 8 && r->type == type && accepted(type) &&
                      into.size() + len + r->bytes_after <= rd.max_bytes &&
                      into.append({static_cast<const char*>(xcb_get_property_value(r)), len});
    const bool last = r->bytes_after == 0;
    free(r);
    if (!fits) return false;
    if (last) return true;
    offset += static_cast<std::uint32_t>(len / 4);
    r = xcb_get_property_reply(
        rd.connection,
        xcb_get_property(rd.connection, 0, rd.window, rd.property, XCB_GET_PROPERTY_TYPE_ANY, offset, SLICE_WORDS),
        nullptr);
    if (!r) return false;
  }
}

xcb_get_property_reply_t* first_slice(const Reader& rd) {
  return xcb_get_property_reply(
      rd.connection,
      xcb_get_property(rd.connection, 0, rd.window, rd.property, XCB_GET_PROPERTY_TYPE_ANY, 0, SLICE_WORDS), nullptr);
}

}  // namespace

std::size_t kept_capacity(std::size_t size) { return size >= BLOCK ? std::max(size, MAPPED_CAPACITY) : size; }

std::size_t Blocks::size() const { return size_; }

bool Blocks::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().used == BLOCK) {
      void* p = mmap(nullptr, BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
      blocks_.push_back({static_cast<char*>(p), 0});
    }
    Block& last = blocks_.back();
    const std::size_t n = std::min(bytes.size(), BLOCK - last.used);
    std::memcpy(last.data + last.used, bytes.data(), n);
    last.used += n;
    bytes.remove_prefix(n);
    size_ += n;
  }
  return true;
}

std::string Blocks::join() {
  std::string out;
  out.reserve(kept_capacity(size_));
  // Each block goes as soon as it is copied, so the peak is the text and one block more.
  for (Block& b : blocks_) {
    out.append(b.data, b.used);
    base::wipe(b.data, b.used);
    munmap(b.data, BLOCK);
  }
  blocks_.clear();
  size_ = 0;
  return out;
}

void Blocks::clear() {
  for (Block& b : blocks_) {
    base::wipe(b.data, b.used);
    munmap(b.data, BLOCK);
  }
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

Blocks::~Blocks() { clear(); }

std::optional<std::string> convert(const Reader& rd, xcb_atom_t selection, xcb_atom_t target,
                                   std::span<const xcb_atom_t> types, xcb_timestamp_t time, Deadline end) {
  xcb_connection_t* c = rd.connection;
  const auto step = [&] { return std::min(end, std::chrono::steady_clock::now() + rd.step_timeout); };
  xcb_delete_property(c, rd.window, rd.property);
  xcb_convert_selection(c, rd.window, selection, target, rd.property, time);
  xcb_flush(c);
  xcb_generic_event_t* ev = rd.wait_for(
      [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        return n->requestor == rd.window && n->selection == selection && n->target == target && n->time == time;
      },
      step());
  if (!ev) return std::nullopt;
  const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
  free(ev);
  if (property == XCB_NONE) return std::nullopt;
  const Accepted accepted = [&](xcb_atom_t type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  xcb_get_property_reply_t* r = first_slice(rd);
  if (!r) return std::nullopt;
  // What is read gathers in blocks that are never grown, joined once at the end into a string
  // of the text's size: a string grown piece by piece holds up to twice its size, three times
  // while it moves, and leaves its old buffers free in this thread's arena.
  Blocks blocks;
  bool ok = false;
  if (r->type == rd.incr) {
    // The INCR value is a lower bound on the size: one already over the cap is refused unread.
    const bool claim_fits = r->format != 32 || xcb_get_property_value_length(r) < 4 ||
                            *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) <= rd.max_bytes;
    free(r);
    r = nullptr;
    // The piece-by-piece form: each new value is read and deleted until an empty one.
    if (claim_fits) {
      xcb_delete_property(c, rd.window, rd.property);
      xcb_flush(c);
    }
    while (claim_fits) {
      xcb_generic_event_t* piece = rd.wait_for(
          [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return p->window == rd.window && p->atom == rd.property && p->state == XCB_PROPERTY_NEW_VALUE;
          },
          step());
      if (!piece) break;
      free(piece);
      xcb_get_property_reply_t* chunk = first_slice(rd);
      if (!chunk) break;
      if (chunk->type == XCB_NONE) {  // a notice left from before; the property is gone
        free(chunk);
        continue;
      }
      if (xcb_get_property_value_length(chunk) == 0 && chunk->bytes_after == 0) {
        ok = chunk->format == 8 && accepted(chunk->type);
        free(chunk);
        break;
      }
      if (!take(rd, chunk, accepted, blocks)) break;
      xcb_delete_property(c, rd.window, rd.property);
      xcb_flush(c);
    }
  } else {
    ok = take(rd, r, accepted, blocks);
  }
  xcb_delete_property(c, rd.window, rd.property);
  xcb_flush(c);
  const std::size_t taken = blocks.size();
  std::string out;
  if (ok) out = blocks.join();
  blocks.clear();
  // Replies as large as a piece may have gone free in this thread's arena, where glibc keeps
  // them while its trim threshold (raised as large blocks are freed) allows.
  if (taken >= TRIM_AFTER) malloc_trim(0);
  if (!ok) return std::nullopt;
  return out;
}

bool intern(xcb_connection_t* c, std::span<const char* const> names, xcb_atom_t* atoms) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (const char* name : names)
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  bool all = true;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr);
    all = all && r;
    atoms[i] = r ? r->atom : XCB_NONE;
    free(r);
  }
  return all;
}

std::vector<std::string_view> file_entries(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.starts_with("file:")) out.push_back(line);
  }
  return out;
}

}  // namespace platform::x11::selection
