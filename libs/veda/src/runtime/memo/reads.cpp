#include <veda/runtime/memo/reads.hpp>

#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/commit/path.hpp>

#include <zevo_zovi/tracked.hpp>

#include <algorithm>
#include <cmath>

namespace veda::memo::reads {

namespace {

bool near(const Rect& a, const Rect& b) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::fabs(a[i] - b[i]) > 0.5f) return false;
  return true;
}

// Whether some segment of the focused path denotes the key.
bool path_has_key(std::string_view path, std::string_view key) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (runtime::commit::path::segment_matches_key(segment, key)) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

std::optional<Rect> seen_rect(const Seen& seen, const std::string& name) {
  auto it = seen.rects.rects.find(name);
  if (it == seen.rects.rects.end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool Same::accepts(const Rect& old_rect, const Rect& new_rect) const {
  if (closure && *closure) return (*closure)(old_rect, new_rect);
  if (function != nullptr) return function(data, old_rect, new_rect);
  return near(old_rect, new_rect);
}

bool Same::operator==(const Same& other) const {
  if (closure || other.closure) return closure == other.closure;
  return function == other.function && data == other.data;
}

bool LayoutRead::moved(const std::optional<Rect>& old, const std::optional<Rect>& now) const {
  if (old.has_value() != now.has_value()) return true;
  if (!old) return false;
  if (same) return !same->accepts(*old, *now);
  return !near(*old, *now);
}

void note_read_at(std::vector<LayoutRead>& reads, std::string name, std::optional<Same> same, std::uint64_t tag) {
  for (const LayoutRead& r : reads)
    if (r.name == name && r.same == same) return;
  reads.push_back(LayoutRead{std::move(same), std::move(name), tag});
}

Read Read::focus(std::string key, std::optional<Rect> value) {
  Read r;
  r.kind = Kind::Focus;
  r.name = std::move(key);
  r.value = value;
  return r;
}

Read Read::layout(std::string name, std::optional<Rect> rect) {
  Read r;
  r.kind = Kind::Layout;
  r.name = std::move(name);
  r.value = rect;
  return r;
}

Read Read::layout_same(std::string name, Same same, std::optional<Rect> rect) {
  Read r = layout(std::move(name), rect);
  r.kind = Kind::LayoutSame;
  r.same = std::move(same);
  return r;
}

Read Read::selection(std::vector<Rect> boxes) {
  Read r;
  r.kind = Kind::Selection;
  r.boxes = std::move(boxes);
  return r;
}

Read Read::state(std::uint32_t id, std::uint64_t version) {
  Read r;
  r.kind = Kind::State;
  r.id = id;
  r.version = version;
  return r;
}

bool Read::holds(const Seen& seen) const {
  switch (kind) {
    case Kind::Focus:
      if (seen.focus && path_has_key(seen.focus->first, name)) return value && *value == seen.focus->second;
      return !value;
    case Kind::Layout: {
      const auto now = seen_rect(seen, name);
      if (now.has_value() != value.has_value()) return false;
      return !now || near(*now, *value);
    }
    case Kind::LayoutSame: {
      const auto now = seen_rect(seen, name);
      if (now.has_value() != value.has_value()) return false;
      return !now || !same || same->accepts(*value, *now);
    }
    case Kind::Selection: {
      const std::size_t n = seen.rects.selection ? seen.rects.selection->size() : 0;
      if (n != boxes.size()) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (!near(boxes[i], (*seen.rects.selection)[i])) return false;
      return true;
    }
    case Kind::State:
      return zevo_zovi::tracked::version(id) == version;
  }
  return false;
}

bool Read::operator==(const Read& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Focus:
    case Kind::Layout:
      return name == o.name && value == o.value;
    case Kind::LayoutSame:
      return name == o.name && same == o.same && value == o.value;
    case Kind::Selection:
      return boxes == o.boxes;
    case Kind::State:
      return id == o.id && version == o.version;
  }
  return false;
}

bool begin_recording() {
  return with_scope([](Scope& s) { s.recording.emplace_back(); });
}

std::vector<Read> end_recording() {
  std::vector<Read> out;
  with_scope([&](Scope& s) {
    if (s.recording.empty()) return;
    out = std::move(s.recording.back());
    s.recording.pop_back();
  });
  dedup_states(out);
  return out;
}

void dedup_states(std::vector<Read>& reads) {
  const auto states = std::count_if(reads.begin(), reads.end(), [](const Read& r) { return r.kind == Read::Kind::State; });
  if (states < 2) return;
  std::vector<Read> others;
  std::vector<Read> kept;
  for (Read& r : reads) (r.kind == Read::Kind::State ? kept : others).push_back(std::move(r));
  std::sort(kept.begin(), kept.end(), [](const Read& a, const Read& b) {
    return a.id != b.id ? a.id < b.id : a.version > b.version;
  });
  kept.erase(std::unique(kept.begin(), kept.end(), [](const Read& a, const Read& b) { return a.id == b.id; }),
             kept.end());
  reads = std::move(others);
  for (Read& r : kept) reads.push_back(std::move(r));
}

bool Reads::hold(const std::vector<Read>& reads) {
  bool ok = true;
  with_scope([&](Scope& s) {
    for (const Read& r : reads)
      if (!r.holds(s.seen)) {
        ok = false;
        return;
      }
  });
  return ok;
}

void Reads::replay(const std::vector<Read>& reads) {
  with_scope([&](Scope& s) {
    for (const Read& r : reads) {
      switch (r.kind) {
        case Read::Kind::Focus: s.focus_read = true; break;
        case Read::Kind::Layout: note_read_at(s.layout_reads, r.name, std::nullopt, 0); break;
        case Read::Kind::LayoutSame: note_read_at(s.layout_reads, r.name, r.same, 0); break;
        case Read::Kind::Selection: note_read_at(s.layout_reads, std::string(SELECTION_READ), std::nullopt, 0); break;
        case Read::Kind::State: break;
      }
    }
    s.note(reads);
  });
}

}  // namespace veda::memo::reads
