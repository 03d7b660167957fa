#include <velloran_agent/panes/shortcuts/workspaces.hpp>

#include <platform/key_names.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velloran_agent::panes::shortcuts::workspaces {

namespace {

namespace sc = velloran::shortcuts;
using sc::ChordKey;

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

std::string_view verb(bool move) { return move ? "move" : "switch"; }
std::string_view prefix(bool move) { return move ? "Move window to workspace" : "Switch to workspace"; }

sc::Modifiers default_modifiers(const Shortcuts& s, bool move) {
  sc::Modifiers m = s.modifier;
  if (move) m.shift = true;
  return m;
}

std::vector<std::string> base_caps(const Shortcuts& s, bool move) { return default_modifiers(s, move).keycaps(); }

std::vector<Run> runs_of(const std::vector<std::uint8_t>& numbers) {
  std::vector<Run> out;
  for (std::uint8_t n : numbers) {
    if (!out.empty() && out.back().second + 1 == n) {
      out.back().second = n;
    } else {
      out.emplace_back(n, n);
    }
  }
  return out;
}

WorkspaceRow own_row(bool move, WorkspaceId ws, std::vector<Chord> chords) {
  WorkspaceRow r;
  r.content = WorkspaceRow::Chords;
  r.chords = std::move(chords);
  r.key = fmt::format("{}-{}", verb(move), ws.text());
  r.title = fmt::format("{} {}", prefix(move), ws.text());
  return r;
}

bool only_default(const std::vector<Chord>& chords, const Chord& d) { return chords.size() == 1 && chords[0] == d; }

void sort_rows(std::vector<std::pair<WorkspaceId, WorkspaceRow>>& ordered, std::vector<WorkspaceRow>& out) {
  std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, row] : ordered) out.push_back(std::move(row));
}

}  // namespace

Chord default_chord(const Shortcuts& shortcuts, bool move, WorkspaceId workspace) {
  const sc::Modifiers m = default_modifiers(shortcuts, move);
  if (workspace.is_numbered()) return Chord{m, ChordKey::number(workspace.value())};
  const char letter = workspace.text()[0];
  return Chord{m, ChordKey::character(static_cast<char32_t>(letter - 'A' + 'a'))};
}

std::vector<Chord> active_chords(const Shortcuts& shortcuts, bool move, WorkspaceId workspace) {
  const sc::Command command = move ? sc::Command(sc::Command::Move{workspace}) : sc::Command(sc::Command::Switch{workspace});
  std::vector<Chord> out;
  for (const auto& b : shortcuts.bindings)
    if (b.command && *b.command == command) out.push_back(b.chord);
  if (!shortcuts.defaults) return out;
  const Chord d = default_chord(shortcuts, move, workspace);
  if (shortcuts.binding(d).kind != sc::BindingLookup::NotBound) return out;
  if (std::ranges::find(out, d) != out.end()) return out;
  out.push_back(d);
  return out;
}

std::vector<WorkspaceRow> numbered_rows(const Shortcuts& shortcuts, bool move, const Filter* filter) {
  std::vector<std::pair<WorkspaceId, WorkspaceRow>> ordered;
  std::vector<std::uint8_t> group;
  for (std::uint8_t n = 1; n <= 10; ++n) {
    const WorkspaceId ws = *WorkspaceId::make(n);
    if (filter && !(*filter)(ws)) continue;
    auto chords = active_chords(shortcuts, move, ws);
    if (shortcuts.defaults && only_default(chords, default_chord(shortcuts, move, ws))) {
      group.push_back(n);
    } else if (!chords.empty() || shortcuts.defaults) {
      ordered.emplace_back(ws, own_row(move, ws, std::move(chords)));
    }
  }
  if (!group.empty()) {
    std::vector<std::uint8_t> below_ten(group.begin(), group.end());
    std::erase(below_ten, std::uint8_t{10});
    const auto key_runs = runs_of(below_ten);
    std::vector<std::string> keys = format_number_keycap(key_runs);
    if (group.back() == 10) keys.emplace_back("0");
    WorkspaceRow r;
    r.content = WorkspaceRow::Caps;
    r.caps = base_caps(shortcuts, move);
    r.caps.push_back(joined(keys, ", "));
    r.key = std::string(verb(move));
    const auto title_runs = runs_of(group);
    r.title = fmt::format("{} {}", prefix(move), joined(format_number_ranges(title_runs), ", "));
    ordered.emplace_back(*WorkspaceId::make(group.front()), std::move(r));
  }
  std::vector<WorkspaceRow> out;
  sort_rows(ordered, out);
  return out;
}

std::vector<WorkspaceRow> named_rows(const Shortcuts& shortcuts, std::span<const WorkspaceId> named, bool move,
                                     const Filter* filter) {
  std::vector<std::pair<WorkspaceId, WorkspaceRow>> ordered;
  std::vector<WorkspaceId> letters;
  for (const WorkspaceId& ws : named) {
    if (ws.is_numbered()) continue;
    if (filter && !(*filter)(ws)) continue;
    auto chords = active_chords(shortcuts, move, ws);
    if (shortcuts.defaults && only_default(chords, default_chord(shortcuts, move, ws))) {
      letters.push_back(ws);
    } else if (!chords.empty() || shortcuts.defaults) {
      ordered.emplace_back(ws, own_row(move, ws, std::move(chords)));
    }
  }
  WorkspaceRow group;
  group.content = WorkspaceRow::Caps;
  group.caps = base_caps(shortcuts, move);
  group.key = fmt::format("{}-named", verb(move));
  if (filter || !shortcuts.defaults || !ordered.empty()) {
    if (!letters.empty()) {
      std::vector<std::string> texts;
      for (const auto& ws : letters) texts.push_back(ws.text());
      group.caps.push_back(joined(texts, ", "));
      group.title = fmt::format("{} {}", prefix(move), joined(texts, ", "));
      ordered.emplace_back(letters.front(), std::move(group));
    }
    std::vector<WorkspaceRow> out;
    sort_rows(ordered, out);
    return out;
  }
  group.caps.emplace_back("A…Z");
  group.title = move ? "Move window to a named workspace" : "Switch to a named workspace";
  return {std::move(group)};
}

std::vector<WorkspaceRow> rows(const Shortcuts& shortcuts, std::span<const WorkspaceId> named) {
  std::vector<WorkspaceRow> out = numbered_rows(shortcuts, false, nullptr);
  auto add = [&](std::vector<WorkspaceRow> more) {
    for (auto& r : more) out.push_back(std::move(r));
  };
  add(numbered_rows(shortcuts, true, nullptr));
  add(named_rows(shortcuts, named, false, nullptr));
  add(named_rows(shortcuts, named, true, nullptr));
  return out;
}

std::optional<std::string> switch_keys(const Shortcuts& shortcuts, WorkspaceId workspace) {
  const auto chords = active_chords(shortcuts, false, workspace);
  if (chords.empty()) return std::nullopt;
  return platform::key_names::chord(chords.front().keycaps());
}

std::vector<std::string> format_number_keycap(std::span<const Run> runs) {
  std::vector<std::string> out;
  for (const auto& [a, b] : runs) {
    if (a == b) {
      out.push_back(fmt::format("{}", a));
    } else if (b == a + 1) {
      out.push_back(fmt::format("{}, {}", a, b));
    } else {
      out.push_back(fmt::format("{}…{}", a, b));
    }
  }
  return out;
}

std::vector<std::string> format_number_ranges(std::span<const Run> runs) {
  std::vector<std::string> out;
  for (const auto& [a, b] : runs) out.push_back(a == b ? fmt::format("{}", a) : fmt::format("{}–{}", a, b));
  return out;
}

std::string workspace_row_caps(const WorkspaceRow& row) {
  if (row.content == WorkspaceRow::Caps) return platform::key_names::chord(row.caps);
  if (row.chords.empty()) return {};
  return platform::key_names::chord(row.chords.front().keycaps());
}

}  // namespace velloran_agent::panes::shortcuts::workspaces
