// The value types of window memory, omissions and affinities.
#include <velloran/app/cycle/affinity.hpp>
#include <velloran/app/cycle/omission.hpp>
#include <velloran/app/memory.hpp>

#include <velloran/window_memory/memory.hpp>

#include <limits>

namespace velloran::app::memory {

namespace {

bool same_text(const observation::SharedText& a, const observation::SharedText& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool same_placement(const RememberedWindow& a, const RememberedWindow& b) {
  return a.workspace == b.workspace && a.frame == b.frame && a.floating == b.floating;
}

}  // namespace

bool WindowIdentity::operator==(const WindowIdentity& other) const {
  return same_text(document, other.document) && same_text(title, other.title);
}

MemoryState MemoryState::loaded(window_memory::WindowMemory memory, base::Instant at) {
  MemoryState state;
  state.window_memory = std::move(memory);
  state.loaded_at = at;
  return state;
}

std::optional<RecalledPlacement> MemoryState::recalled(const model::PhysicalWindowId& window) const {
  auto recall = recalls.find(window.app);
  if (recall == recalls.end()) return std::nullopt;
  auto claimed = recall->second.claimed.find(window);
  if (claimed == recall->second.claimed.end()) return std::nullopt;
  return claimed->second;
}

observation::SharedText normalize_arc(const observation::SharedText& text, std::size_t limit) {
  if (!text) return nullptr;
  auto normalized = window_memory::normalize_bounded(*text, limit);
  if (!normalized) return nullptr;
  // Unchanged text keeps its one shared copy.
  if (*normalized == *text) return text;
  return observation::share_text(std::move(*normalized));
}

bool same_placement_set(const std::vector<RememberedWindow>& a, const std::vector<RememberedWindow>& b) {
  if (a.size() != b.size()) return false;
  bool in_order = true;
  for (std::size_t i = 0; i < a.size() && in_order; ++i) in_order = same_placement(a[i], b[i]);
  if (in_order) return true;
  std::vector<bool> taken(b.size(), false);
  for (const auto& wanted : a) {
    bool found = false;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (!taken[i] && same_placement(wanted, b[i])) {
        taken[i] = true;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace velloran::app::memory

fmt::format_context::iterator fmt::formatter<velloran::app::memory::RecalledPlacement>::format(
    const velloran::app::memory::RecalledPlacement& v, fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "RecalledPlacement", base::field("frame", v.frame),
                            base::field("workspace", v.workspace), base::field("floating", v.floating));
}

fmt::format_context::iterator fmt::formatter<velloran::app::cycle::omission::Omission>::format(
    const velloran::app::cycle::omission::Omission& v, fmt::format_context& ctx) const {
  using namespace velloran::app::cycle::omission;
  auto out = fmt::format_to(ctx.out(), "Omission {{ probe: ");
  if (std::holds_alternative<NotProbed>(v.probe)) {
    out = fmt::format_to(out, "NotProbed");
  } else if (const auto* due = std::get_if<ProbeDue>(&v.probe)) {
    out = fmt::format_to(out, "ProbeDue({})", due->at.nanos);
  } else {
    out = fmt::format_to(out, "Probed");
  }
  return fmt::format_to(out, ", since: {} }}", v.since.nanos);
}

namespace velloran::app::cycle::affinity {

std::string_view FrozenWindowAffinity::name(Tag tag) {
  switch (tag) {
    case Tag::Owned: return "Owned";
    case Tag::PendingReplacement: return "PendingReplacement";
    case Tag::AmbiguousReplacement: return "AmbiguousReplacement";
    case Tag::Floating: return "Floating";
    case Tag::ExplicitRoute: return "ExplicitRoute";
    case Tag::DetachedTab: return "DetachedTab";
    case Tag::Inferred: return "Inferred";
    case Tag::CurrentDisplay: return "CurrentDisplay";
    case Tag::Ignored: return "Ignored";
  }
  return "Ignored";
}

}  // namespace velloran::app::cycle::affinity

fmt::format_context::iterator fmt::formatter<velloran::app::cycle::affinity::FrozenWindowAffinity>::format(
    const velloran::app::cycle::affinity::FrozenWindowAffinity& v, fmt::format_context& ctx) const {
  using velloran::app::cycle::affinity::FrozenWindowAffinity;
  auto out = fmt::format_to(ctx.out(), "{}", FrozenWindowAffinity::name(v.tag()));
  if (auto w = v.workspace()) out = fmt::format_to(out, "(WorkspaceId({}))", w->value());
  return out;
}
