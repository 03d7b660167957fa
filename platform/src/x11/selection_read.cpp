#include "x11/selection_read.hpp"

#include <base/secret.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::x11::selection {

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
  const auto accepted = [&](xcb_atom_t type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(rd.max_bytes / 4 + 1, 0x3FFFFFFF));
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 1, rd.window, rd.property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
  if (!r) return std::nullopt;
  std::string out;
  bool ok = false;
  if (r->type == rd.incr) {
    free(r);
    r = nullptr;
    // The piece-by-piece form: each new value is read and deleted until an empty one.
    for (;;) {
      xcb_generic_event_t* piece = rd.wait_for(
          [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return p->window == rd.window && p->atom == rd.property && p->state == XCB_PROPERTY_NEW_VALUE;
          },
          step());
      if (!piece) break;
      free(piece);
      xcb_get_property_reply_t* chunk = xcb_get_property_reply(
          c, xcb_get_property(c, 1, rd.window, rd.property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
      if (!chunk) break;
      if (chunk->type == XCB_NONE) {  // a notice left from before; the property is gone
        free(chunk);
        continue;
      }
      const auto len = static_cast<std::size_t>(xcb_get_property_value_length(chunk));
      const bool fits = chunk->format == 8 && accepted(chunk->type) && chunk->bytes_after == 0 &&
                        out.size() + len <= rd.max_bytes;
      if (fits && len == 0) ok = true;
      if (fits && len > 0) out.append(static_cast<const char*>(xcb_get_property_value(chunk)), len);
      free(chunk);
      if (!fits || len == 0) break;
    }
  } else {
    const auto len = static_cast<std::size_t>(xcb_get_property_value_length(r));
    ok = r->format == 8 && accepted(r->type) && r->bytes_after == 0 && len <= rd.max_bytes;
    if (ok) out.assign(static_cast<const char*>(xcb_get_property_value(r)), len);
    free(r);
  }
  xcb_delete_property(c, rd.window, rd.property);
  xcb_flush(c);
  if (!ok) {
    base::wipe(out.data(), out.size());
    return std::nullopt;
  }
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
