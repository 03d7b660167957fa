#include <velloran/journal/doctor.hpp>

#include <base/arith.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace velloran::journal::doctor {

namespace {

constexpr std::uint64_t ASSUMED_BEGIN_MS = 3'000;

struct OpenKey {
  HalvornKind kind;
  std::uint32_t window;
  auto operator<=>(const OpenKey&) const = default;
};

void add(std::uint64_t& total, std::uint64_t amount) { total = base::saturating_add(total, amount); }

}  // namespace

void apply_diff(std::optional<Arrangement>& arrangement, const event::Diff& diff) {
  if (!arrangement) return;
  if (diff.active) arrangement->active = *diff.active;
  if (diff.displays) arrangement->displays = *diff.displays;
  auto& windows = arrangement->windows;
  for (const auto& change : diff.changes) {
    std::erase_if(windows, [&](const ArrangedWindow& w) { return w.window == change.window; });
    if (change.after) windows.push_back(*change.after);
  }
  std::stable_sort(windows.begin(), windows.end(),
                   [](const ArrangedWindow& a, const ArrangedWindow& b) { return a.window < b.window; });
}

Summary Summary::build(std::span<const JournalLine> records, std::uint64_t since_ms, std::uint64_t now_ms) {
  Summary s;
  // Begin time of each open halvorn; walked only to count, so its order is immaterial.
  std::map<OpenKey, std::uint64_t> open;

  for (std::size_t index = 0; index < records.size(); ++index) {
    const JournalLine& record = records[index];
    if (record.t < since_ms) {
      if (const auto* snap = std::get_if<event::Snapshot>(&record.event)) {
        s.arrangement = snap->arrangement;
      } else if (const auto* d = std::get_if<event::Diff>(&record.event)) {
        apply_diff(s.arrangement, *d);
      }
      continue;
    }
    s.lines.push_back(index);
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, event::Start>) {
            open.clear();
            s.starts.push_back(index);
          } else if constexpr (std::is_same_v<E, event::Snapshot>) {
            s.arrangement = e.arrangement;
          } else if constexpr (std::is_same_v<E, event::Diff>) {
            apply_diff(s.arrangement, e);
          } else if constexpr (std::is_same_v<E, event::Halvorn>) {
            OpenKey key{e.halvorn.kind, e.halvorn.window};
            if (e.state == HalvornState::Begin) {
              KindSummary& k = s.kinds[e.halvorn.kind];
              add(k.count, 1);
              add(k.bundles[e.halvorn.bundle_id], 1);
              open[key] = base::saturating_sub(record.t, e.duration_ms.value_or(ASSUMED_BEGIN_MS));
            } else if (open.erase(key) > 0) {
              std::uint64_t d = e.duration_ms.value_or(0);
              KindSummary& k = s.kinds[e.halvorn.kind];
              add(k.total_ms, d);
              k.longest_ms = std::max(k.longest_ms, d);
            }
          } else if constexpr (std::is_same_v<E, event::Recall>) {
            add(s.recalls[e.bundle_id], 1);
          } else if constexpr (std::is_same_v<E, event::RecallExpired>) {
            add(s.unclaimed[e.bundle_id], e.unclaimed);
          } else if constexpr (std::is_same_v<E, event::Restore>) {
            s.restores.push_back(index);
            add(s.failed_restores, e.failed);
          } else if constexpr (std::is_same_v<E, event::WrongPlacement>) {
            add(s.wrong[e.source][e.bundle_id], 1);
          } else if constexpr (std::is_same_v<E, event::MarkedWrong>) {
            s.marked_wrong_at.push_back(record.t);
          } else if constexpr (std::is_same_v<E, event::Stop>) {
            open.clear();
            add(s.stops, 1);
          }
        },
        record.event);
  }

  for (const auto& [key, began] : open) {
    KindSummary& k = s.kinds[key.kind];
    add(k.open, 1);
    k.longest_ms = std::max(k.longest_ms, base::saturating_sub(now_ms, began));
  }
  return s;
}

std::optional<std::pair<HalvornKind, std::uint64_t>> Summary::top_halvorn() const {
  std::optional<std::pair<HalvornKind, std::uint64_t>> top;
  // Ascending kind order, so only a strictly greater count displaces an earlier kind.
  for (const auto& [kind, k] : kinds) {
    if (k.count > 0 && (!top || k.count > top->second)) top = std::pair{kind, k.count};
  }
  return top;
}

std::uint64_t Summary::halvorn_count() const {
  std::uint64_t n = 0;
  for (const auto& [kind, k] : kinds) add(n, k.count);
  return n;
}

std::uint64_t Summary::open_halvorns() const {
  std::uint64_t n = 0;
  for (const auto& [kind, k] : kinds) add(n, k.open);
  return n;
}

std::uint64_t Summary::wrong_placements() const {
  std::uint64_t n = 0;
  for (const auto& [source, bundles] : wrong) {
    for (const auto& [bundle, count] : bundles) add(n, count);
  }
  return n;
}

std::uint64_t Summary::recalled() const {
  std::uint64_t n = 0;
  for (const auto& [bundle, count] : recalls) add(n, count);
  return n;
}

std::string human_duration(std::uint64_t ms) {
  if (ms < 60'000) return fmt::format("{}s", ms / 1'000);
  if (ms < 3'600'000) return fmt::format("{}m", ms / 60'000);
  if (ms < 86'400'000) return fmt::format("{}h {}m", ms / 3'600'000, (ms / 1'000 % 3'600) / 60);
  return fmt::format("{}d {}h", ms / 86'400'000, (ms / 1'000 % 86'400) / 3'600);
}

std::string human_age(std::uint64_t now_ms, std::uint64_t then_ms) {
  std::uint64_t age = base::saturating_sub(now_ms, then_ms);
  if (age < 2'000) return "just now";
  return fmt::format("{} ago", human_duration(age));
}

std::string_view short_bundle_name(std::string_view bundle_id) {
  auto dot = bundle_id.rfind('.');
  if (dot == std::string_view::npos) return bundle_id;
  std::string_view tail = bundle_id.substr(dot + 1);
  return tail.empty() ? bundle_id : tail;
}

}  // namespace velloran::journal::doctor
