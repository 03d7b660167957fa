#include <velloran_agent/activity/report.hpp>

#include <velloran/journal/doctor.hpp>

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <type_traits>
#include <variant>

namespace velloran_agent::activity {
namespace {

namespace journal = velloran::journal;
namespace doctor = velloran::journal::doctor;
using journal::HalvornKind;

struct KindText {
  std::string_view name;
  std::string_view explanation;
};

// In the journal's kind order.
constexpr std::array<KindText, journal::HALVORN_KIND_COUNT> KINDS = {{
    {"Leaked", "visible although its workspace is hidden"},
    {"Stranded", "off screen although its workspace is visible"},
    {"Parked but visible", "marked hidden but on screen"},
    {"Unadopted", "on screen but owned by no workspace"},
    {"Misplaced", "not where its layout puts it"},
    {"Constrained overlap", "a tile that resisted resizing overlaps another visible tile on its workspace"},
    {"Missing", "owned but gone from the window server"},
    {"Parking exempt", "stopped hiding after repeatedly un-parking itself"},
}};

const KindText& kind_text(HalvornKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return KINDS[i < KINDS.size() ? i : 0];
}

std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string capitalised(std::string_view s) {
  std::string out(s);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string_view source_text(journal::PlacementSource source) {
  switch (source) {
    case journal::PlacementSource::Active:
      return "opened on the active workspace";
    case journal::PlacementSource::Recall:
      return "recalled from memory";
    case journal::PlacementSource::Rule:
      return "routed by a rule";
  }
  return "";
}

struct Row {
  std::string title;
  std::string detail;
  std::uint8_t tone = 0;
};

// The row of one line; snapshots, diffs, expiries and memory notes give none.
std::optional<Row> row_of(const journal::JournalEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<Row> {
        using E = std::decay_t<decltype(e)>;
        namespace ev = journal::event;
        if constexpr (std::is_same_v<E, ev::Start>) {
          return Row{fmt::format("Agent started (v{})", e.version),
                     fmt::format("{} · {} slots, {} parked, {} apps in memory",
                                 e.restored_state ? "Resumed saved workspaces" : "Fresh workspace state", e.slots,
                                 e.parked, e.remembered_apps),
                     0};
        } else if constexpr (std::is_same_v<E, ev::Halvorn>) {
          const KindText& k = kind_text(e.halvorn.kind);
          const std::string_view app = doctor::short_bundle_name(e.halvorn.bundle_id);
          if (e.state == journal::HalvornState::Begin) {
            std::string where = e.halvorn.workspace ? fmt::format(" on Workspace {}", e.halvorn.workspace->text()) : "";
            return Row{fmt::format("{}: {}{}", k.name, app, where), capitalised(k.explanation), 2};
          }
          return Row{fmt::format("Resolved {}: {}", lower(k.name), app),
                     fmt::format("Settled after {}", doctor::human_duration(e.duration_ms.value_or(0))), 1};
        } else if constexpr (std::is_same_v<E, ev::Recall>) {
          return Row{fmt::format("Recalled {} to Workspace {}", doctor::short_bundle_name(e.bundle_id),
                                 e.workspace.text()),
                     fmt::format("Matched remembered {} placement ({})", e.floating ? "floating" : "tiled",
                                 e.bundle_id),
                     0};
        } else if constexpr (std::is_same_v<E, ev::Restore>) {
          if (e.failed > 0) {
            return Row{fmt::format("Window restore had {} failure{}", e.failed, plural(e.failed)),
                       human_restore_reason(e.reason), 2};
          }
          return Row{fmt::format("Restored {} parked window{}", e.requested, plural(e.requested)),
                     human_restore_reason(e.reason), 1};
        } else if constexpr (std::is_same_v<E, ev::WrongPlacement>) {
          return Row{fmt::format("Hand-moved {} from {} to {}", doctor::short_bundle_name(e.bundle_id),
                                 e.placed.text(), e.moved_to.text()),
                     fmt::format("Originally {}", source_text(e.source)), 2};
        } else if constexpr (std::is_same_v<E, ev::MarkedWrong>) {
          return Row{"Snapshot saved", "Recorded the full arrangement for velloran doctor.", 0};
        } else if constexpr (std::is_same_v<E, ev::Stop>) {
          return Row{"Agent stopped cleanly", "Parked windows restored before exit.", 1};
        } else {
          return std::nullopt;
        }
      },
      event);
}

}  // namespace

std::string_view halvorn_name(HalvornKind kind) { return kind_text(kind).name; }
std::string_view halvorn_explanation(HalvornKind kind) { return kind_text(kind).explanation; }

std::string human_restore_reason(std::string_view reason) {
  if (reason == "pause") return "Paused automatic tiling";
  if (reason == "restore all") return "Paused or quitting Velloran";
  if (reason == "startup without saved workspaces") return "Startup recovery without saved workspaces";
  return std::string(reason);
}

DoctorReport DoctorReport::from_lines(std::span<const journal::JournalLine> lines, std::uint64_t now,
                                      std::uint64_t skipped) {
  const std::uint64_t since = now > WINDOW_MS ? now - WINDOW_MS : 0;
  const auto summary = doctor::Summary::build(lines, since, now);

  DoctorReport r;
  for (auto it = summary.lines.rbegin(); it != summary.lines.rend() && r.rows.size() < ROWS; ++it) {
    const journal::JournalLine& line = lines[*it];
    auto row = row_of(line.event);
    if (!row) continue;
    r.rows.push_back({std::move(row->title), std::move(row->detail), doctor::human_age(now, line.t), row->tone});
  }
  r.events = summary.lines.size();
  r.skipped = skipped;
  r.starts = summary.starts.size();
  r.restores = summary.restores.size();
  r.failed_restores = summary.failed_restores;
  r.recalled = summary.recalled();
  r.wrong_placements = summary.wrong_placements();
  r.halvorn_count = summary.halvorn_count();
  r.open_halvorns = summary.open_halvorns();
  r.top_halvorn = summary.top_halvorn();
  if (!summary.marked_wrong_at.empty()) r.last_saved = doctor::human_age(now, summary.marked_wrong_at.back());
  return r;
}

}  // namespace velloran_agent::activity
