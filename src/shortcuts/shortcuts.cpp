#include <velloran/shortcuts.hpp>

#include <base/debug_format.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace velloran::shortcuts {

std::expected<Shortcuts, std::string> RawShortcuts::parse() && {
  Shortcuts set;
  set.defaults = defaults;
  if (modifier) {
    auto base = parse_modifier(*modifier);
    if (!base) return std::unexpected(fmt::format("shortcuts.{}", base.error()));
    set.modifier = *base;
  }
  // The map already yields the chord texts in byte order.
  for (auto& [source, command_text] : bindings) {
    auto chord = parse_chord(source);
    if (!chord) return std::unexpected(fmt::format("shortcut {}: {}", base::debug_quote(source), chord.error()));
    for (const auto& earlier : set.bindings) {
      if (earlier.chord == *chord) {
        return std::unexpected(fmt::format("shortcuts {} and {} are the same chord", base::debug_quote(earlier.source),
                                           base::debug_quote(source)));
      }
    }
    auto command = parse_command(command_text);
    if (!command) return std::unexpected(fmt::format("shortcut {}: {}", base::debug_quote(source), command.error()));
    set.bindings.push_back(Binding{source, std::move(*command), *chord});
  }
  if (!set.defaults &&
      std::none_of(set.bindings.begin(), set.bindings.end(), [](const Binding& b) { return b.command.has_value(); })) {
    return std::unexpected(std::string("shortcuts.defaults = false needs at least one binding with a command"));
  }
  return set;
}

BindingLookup Shortcuts::binding(const Chord& chord) const {
  for (const auto& b : bindings) {
    if (b.chord != chord) continue;
    if (!b.command) return {BindingLookup::BoundToNone, nullptr};
    return {BindingLookup::Bound, &*b.command};
  }
  return {};
}

bool Shortcuts::differs_from(const Shortcuts& other) const {
  if (defaults != other.defaults || scratchpad != other.scratchpad || workspace_steps != other.workspace_steps ||
      modifier != other.modifier) {
    return true;
  }
  // What each chord does, by description: spellings and order of the bindings don't count.
  auto behaviour = [](const Shortcuts& s) {
    std::vector<std::pair<Chord, std::optional<std::string>>> pairs;
    pairs.reserve(s.bindings.size());
    for (const auto& b : s.bindings) {
      pairs.emplace_back(b.chord, b.command ? std::optional(b.command->description()) : std::nullopt);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  return behaviour(*this) != behaviour(other);
}

}  // namespace velloran::shortcuts
