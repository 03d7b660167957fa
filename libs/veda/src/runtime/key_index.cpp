#include <veda/runtime/key_index.hpp>

#include <veda/runtime/flight.hpp>
#include <veda/runtime/types.hpp>

#include <algorithm>

namespace veda::runtime::key_index {

namespace {

std::uint64_t key_hash(std::string_view s) { return veda_layout::hash::FxStr{}(s); }

constexpr std::uint32_t END = 0xFFFFFFFF;

}  // namespace

std::vector<std::string_view> tails(std::string_view name) {
  std::vector<std::string_view> out;
  for (std::size_t at = name.find('/'); at != std::string_view::npos; at = name.find('/', at + 1))
    out.push_back(name.substr(at + 1));
  return out;
}

void KeyIndex::build(const std::vector<types::Node>& nodes, std::span<const NodeMark> marks) {
  key_heads.clear();
  mark_heads.clear();
  next.assign(nodes.size(), -1);
  mark_entries.clear();
  valid = 0;
  for (std::size_t i = nodes.size(); i-- > 0;) {
    if (!nodes[i].key) continue;
    auto [it, fresh] = key_heads.try_emplace(key_hash(*nodes[i].key), static_cast<std::uint32_t>(i));
    if (!fresh) {
      next[i] = static_cast<std::int32_t>(it->second);
      it->second = static_cast<std::uint32_t>(i);
    }
  }
  for (const auto& [node, name] : marks) {
    if (node >= nodes.size()) continue;
    const std::uint64_t h = key_hash(name);
    auto it = mark_heads.find(h);
    const std::uint32_t head = it == mark_heads.end() ? END : it->second;
    if (head != END && mark_entries[head].first == node) continue;
    mark_entries.emplace_back(node, head);
    mark_heads[h] = static_cast<std::uint32_t>(mark_entries.size() - 1);
  }
}

std::optional<std::size_t> KeyIndex::first(const std::vector<types::Node>& nodes, std::string_view name) const {
  std::optional<std::size_t> best;
  auto try_candidate = [&](std::string_view candidate) {
    auto it = key_heads.find(key_hash(candidate));
    if (it == key_heads.end()) return;
    for (std::int64_t i = it->second; i >= 0 && static_cast<std::size_t>(i) < nodes.size(); i = next[i]) {
      if (best && static_cast<std::size_t>(i) >= *best) return;
      const types::Node& n = nodes[i];
      if (n.key && flight::selects(name, n.path, *n.key)) {
        best = static_cast<std::size_t>(i);
        return;
      }
    }
  };
  try_candidate(name);
  for (std::string_view t : tails(name)) try_candidate(t);
  return best;
}

std::vector<std::size_t> KeyIndex::marked(std::string_view name) const {
  std::vector<std::size_t> out;
  auto collect = [&](std::string_view candidate) {
    auto it = mark_heads.find(key_hash(candidate));
    if (it == mark_heads.end()) return;
    for (std::uint32_t e = it->second; e != END && e < mark_entries.size(); e = mark_entries[e].second)
      out.push_back(mark_entries[e].first);
  };
  collect(name);
  for (std::string_view t : tails(name)) collect(t);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool KeyIndex::prepare(const std::vector<types::Node>& nodes, std::uint64_t generation, std::size_t reads,
                       std::span<const NodeMark> marks) {
  const void* storage = nodes.data();
  const std::uint64_t count = nodes.size();
  const bool cached = valid != 0 && built_generation == generation && built_count == count && built_nodes == storage;
  const bool seen_same = seen != 0 && seen_generation == generation && seen_count == count && seen_nodes == storage;
  seen = 1;
  seen_generation = generation;
  seen_count = count;
  seen_nodes = storage;
  if (cached) return true;
  if (reads > 8 || seen_same) {
    build(nodes, marks);
    valid = 1;
    built_generation = generation;
    built_count = count;
    built_nodes = storage;
    return true;
  }
  return false;
}

std::optional<std::size_t> scan_first(const std::vector<types::Node>& nodes, std::string_view name) {
  const auto t = tails(name);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const types::Node& n = nodes[i];
    if (!n.key) continue;
    const bool named = *n.key == name || std::find(t.begin(), t.end(), std::string_view(*n.key)) != t.end();
    if (named && flight::selects(name, n.path, *n.key)) return i;
  }
  return std::nullopt;
}

}  // namespace veda::runtime::key_index
