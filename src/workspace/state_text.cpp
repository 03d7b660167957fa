#include <velloran/workspace/state_text.hpp>

#include <base/json.hpp>

#include <string_view>

namespace velloran::workspace {

namespace {

// The text of `value`, from the cached piece when it holds the same value.
template <class T, class Piece>
const std::string& piece_text(std::vector<Piece>& cache, std::size_t i, const T& value, std::size_t& serialised) {
  if (i < cache.size() && cache[i].value == value) return cache[i].text;
  std::string text = base::json::dump(base::json::write(value));
  ++serialised;
  if (i < cache.size()) {
    cache[i].value = value;
    cache[i].text = std::move(text);
  } else {
    cache.push_back(Piece{value, std::move(text)});
  }
  return cache[i].text;
}

}  // namespace

std::string StateTextCache::write(const WorkspaceState& v) {
  serialised_ = 0;
  std::string out;
  // Sized from the last text: a large state would otherwise regrow it from empty.
  out.reserve(last_size_ + last_size_ / 8 + 256);
  out += '{';
  auto key = [&](std::string_view name) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  // Keys and their order as write_json(WorkspaceState) gives them.
  auto put = [&](std::string_view name, const auto& list, bool always) {
    if (!always && list.empty()) return;
    key(name);
    out += base::json::dump(base::json::write(list));
  };
  auto put_pieces = [&](std::string_view name, const auto& list, auto& cache, bool always) {
    if (!always && list.empty()) return;
    key(name);
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      out += piece_text(cache, i, list[i], serialised_);
    }
    out += ']';
    // Pieces past the end would only ever be compared again.
    if (cache.size() > list.size()) cache.resize(list.size());
  };
  put("active", v.active, true);
  put("previous", v.previous, false);
  put("fronts", v.fronts, false);
  put("axes", v.axes, false);
  put_pieces("layouts", v.layouts, layouts_, false);
  put_pieces("slots", v.slots, slots_, true);
  put("floating", v.floating, false);
  put("pinned", v.pinned, false);
  put("last_focused", v.last_focused, false);
  put("fullscreen_layout", v.fullscreen_layout, false);
  put("maximized", v.maximized, false);
  out += '}';
  last_size_ = out.size();
  return out;
}

}  // namespace velloran::workspace
