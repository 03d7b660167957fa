#include <velloran_agent/activity/pane.hpp>

#include <veda/el/tx.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <heapscout/usage.hpp>
#include <velloran/config/config.hpp>
#include <velloran/journal/read.hpp>
#include <velloran/journal/writer.hpp>
#include <velloran/updater/receipt.hpp>

#include <fmt/format.h>

#include "panes/layout/els.hpp"

#include <array>
#include <chrono>
#include <system_error>

namespace velloran_agent::activity {
namespace {

namespace fs = std::filesystem;
namespace journal = velloran::journal;

std::optional<journal::JournalPaths> default_paths() {
  auto current = velloran::config::application_support_path("journal.jsonl");
  auto rotated = velloran::config::application_support_path("journal.jsonl.1");
  if (!current || !rotated) return std::nullopt;
  return journal::JournalPaths{std::move(*current), std::move(*rotated)};
}

journal::JournalLine line(std::uint64_t t, journal::JournalEvent event) { return {t, std::move(event)}; }

}  // namespace

bool JournalStamp::same_as(const JournalStamp& o) const {
  if (nanos == NO_METADATA || o.nanos == NO_METADATA) return nanos == o.nanos;
  if (length != o.length) return false;
  if (nanos == NO_TIME && o.nanos == NO_TIME) return true;
  return seconds == o.seconds && nanos == o.nanos;
}

JournalStamp stamp_of(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return {};
  JournalStamp s;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    if (ec) return {};
    s.length = size;
  }
  const auto written = fs::last_write_time(path, ec);
  if (ec) {
    s.nanos = JournalStamp::NO_TIME;
    return s;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  s.seconds = secs;
  s.nanos = static_cast<std::int32_t>(rest);
  return s;
}

JournalStamp journal_stamp() {
  const auto paths = default_paths();
  return paths ? stamp_of(paths->current) : JournalStamp{};
}

bool ActivityPane::poll(bool active, bool playground) {
  if (!active || playground) return false;
  if (stamp_known && journal_stamp().same_as(stamp)) return false;
  stamp_known = true;
  stamp = journal_stamp();
  const auto paths = default_paths();
  if (!paths) {
    error = "HOME is unavailable";
    return true;
  }
  // The older generation first, so the lines come in time order.
  const std::array<fs::path, 2> files{paths->rotated, paths->current};
  auto read = journal::read(files);
  if (!read) {
    error = std::move(read.error());
    return true;
  }
  error.reset();
  report = DoctorReport::from_lines(read->records, journal::unix_millis(), read->skipped);
  awaiting.reset();
  return true;
}

std::optional<double> ActivityPane::next_poll(double now) const {
  constexpr double EVERY = 0.25, GIVE_UP = 10.0;
  if (!awaiting || now - *awaiting > GIVE_UP) return std::nullopt;
  return now + EVERY;
}

ActivityPane ActivityPane::fixture_healthy() {
  namespace ev = journal::event;
  using velloran::workspace::WorkspaceId;
  const std::array<journal::JournalLine, 4> lines{
      line(1'699'996'600'000,
           ev::Start{std::string(velloran::updater::stamp::build_version()), 4120, true, 6, 3, 9}),
      line(1'699'996'620'000, ev::Recall{"com.apple.Safari", 101, WorkspaceId::from_index(0), false}),
      line(1'699'996'622'000, ev::Recall{"com.apple.MobileSMS", 108, WorkspaceId::from_index(1), false}),
      line(1'699'999'580'000, ev::Restore{"pause", 3, 0}),
  };
  ActivityPane p;
  p.report = DoctorReport::from_lines(lines, 1'700'000'000'000, 0);
  p.vitals = "28 MB · 34 fds";
  p.stamp_known = true;
  p.stamp.nanos = JournalStamp::NO_METADATA;
  return p;
}

std::string process_vitals() {
  const heapscout::Usage usage = heapscout::usage();
  if (!usage.footprint) return {};
  const std::uint64_t mb = *usage.footprint >> 20;
  if (usage.open_fds) return fmt::format("{} MB · {} fds", mb, *usage.open_fds);
  return fmt::format("{} MB", mb);
}

namespace {

using veda::el::El;
using veda_kit::Kit;
using zevo_zovi::Color;
namespace els = velloran_agent::panes::els;

std::string_view plural_s(std::uint64_t n) { return n == 1 ? "" : "s"; }

struct Status {
  std::string text;
  Color dot;
};

Status status_of(const Ui& ui, const Kit& kit) {
  const auto& p = kit.palette;
  if (!ui.snapshot) return {"Agent disconnected", p.text_muted};
  const auto& s = *ui.snapshot;
  if (s.automatic) {
    if (s.active_workspaces.empty()) return {"Automatic tiling active", p.success.fg};
    std::string names;
    for (const auto& ws : s.active_workspaces) names += (names.empty() ? "" : " · ") + ws.text();
    return {fmt::format("Automatic tiling · Workspaces {}", names), p.success.fg};
  }
  if (s.accessibility) return {"Paused · Parked windows restored", p.text_muted};
  return {"Paused · Accessibility permission required", p.warning.fg};
}

El figure(const Kit& kit, std::string_view key, std::string_view text) {
  return els::styled_text(text, els::figures(kit), kit.palette.text_faint).key(key);
}

controls::Description note(std::string text, Color color) { return {std::move(text), color}; }

std::vector<El> health_rows(const Ui& ui, const Kit& kit) {
  const auto& p = kit.palette;
  const DoctorReport& r = ui.activity_pane.report;
  std::vector<El> rows;

  const Status status = status_of(ui, kit);
  const std::string vitals = ui.activity_pane.vitals ? *ui.activity_pane.vitals : process_vitals();
  El badge = els::gap(els::center_items(El().key("vitals-badge")), 8);
  if (!vitals.empty()) {
    El shown = figure(kit, "vitals", vitals);
    // Who holds the memory, for the developer who sees it grow.
    if (!ui.activity_pane.vitals)
      if (auto owners = heapscout::owners_text(heapscout::owners()); !owners.empty())
        shown = std::move(shown).help(std::move(owners));
    badge.push_child(std::move(shown));
  }
  badge.push_child(controls::status_dot(status.dot));
  rows.push_back(controls::leading_row(kit, "runtime", std::nullopt, "Runtime", note(status.text, p.text_muted),
                                       std::move(badge)));

  if (r.halvorn_count == 0) {
    rows.push_back(controls::leading_row(kit, "halvorns", std::nullopt, "Layout issues", note("None", p.text_muted),
                                         controls::status_dot(p.success.fg)));
  } else {
    std::string text = fmt::format("{} lasting over 3s", r.halvorn_count);
    if (r.top_halvorn) {
      text += fmt::format(" · mostly {} ({}×)", halvorn_name(r.top_halvorn->first), r.top_halvorn->second);
    }
    if (r.open_halvorns != 0) text += fmt::format(" · {} still open", r.open_halvorns);
    rows.push_back(controls::leading_row(kit, "halvorns", std::nullopt, "Layout issues",
                                         note(std::move(text), p.warning.fg), controls::status_dot(p.warning.fg)));
  }

  rows.push_back(controls::leading_row(
      kit, "memory", std::nullopt, "Placement recall",
      note(fmt::format("{} window{} recalled on relaunch · {} hand-moved within 2m", r.recalled, plural_s(r.recalled),
                       r.wrong_placements),
           p.text_muted),
      figure(kit, "event-count", fmt::format("{} events", r.events))));

  std::string recovery =
      fmt::format("{} start{} · {} restore{}", r.starts, plural_s(r.starts), r.restores, plural_s(r.restores));
  if (r.failed_restores != 0) recovery += fmt::format(" ({} failed)", r.failed_restores);
  rows.push_back(controls::leading_row(kit, "recovery", std::nullopt, "Window recovery",
                                       note(std::move(recovery), p.text_muted),
                                       controls::status_dot(r.failed_restores == 0 ? p.success.fg : p.warning.fg)));
  return rows;
}

std::vector<El> journal_rows(const Ui& ui, const Kit& kit) {
  const auto& p = kit.palette;
  const ActivityPane& a = ui.activity_pane;
  std::vector<El> rows;
  if (a.error) {
    rows.push_back(controls::leading_row(kit, "journal-error", std::nullopt, "Couldn't read arrangement journal",
                                         note(*a.error, p.danger.fg), controls::status_dot(p.danger.fg)));
  } else if (!a.report.rows.empty()) {
    for (std::size_t i = 0; i < a.report.rows.size(); ++i) {
      const ActivityRow& row = a.report.rows[i];
      rows.push_back(controls::leading_row(kit, fmt::format("entry-{}", i), std::nullopt, row.title,
                                           note(row.detail, row.tone == 2 ? p.warning.fg : p.text_muted),
                                           figure(kit, "age", row.age)));
    }
  } else {
    rows.push_back(controls::leading_row(kit, "journal-empty", std::nullopt, "No arrangement events yet",
                                         note("Starts, restores, recalls, and layout issues show up here", p.text_muted),
                                         controls::status_dot(p.border_strong)));
  }
  return rows;
}

std::vector<El> diagnostic_rows(const Ui& ui, const Kit& kit) {
  const auto& p = kit.palette;
  std::vector<El> rows;
  const auto paths = default_paths();
  rows.push_back(controls::leading_row(
      kit, "journal-file", std::nullopt, "Journal",
      note(paths ? controls::home_relative(paths->current) : std::string("journal.jsonl"), p.text_muted),
      controls::button_enabled(kit, "reveal-journal", controls::reveal_label(), true, true, [](Ui&, veda::el::Tx&) {
        if (const auto paths = default_paths()) controls::reveal_in_finder(paths->current);
      })));
  if (ui.snapshot && ui.snapshot->automatic) {
    const auto& saved = ui.activity_pane.report.last_saved;
    rows.push_back(controls::leading_row(
        kit, "snapshot", std::nullopt, "Snapshot",
        note(saved ? fmt::format("Last saved {}", *saved) : std::string("Records the current arrangement for velloran doctor"),
             p.text_muted),
        controls::button_enabled(kit, "save-snapshot", "Save snapshot", true, true, [](Ui& ui, veda::el::Tx& tx) {
          // A snapshot is no write, so an earlier write's error does not hold it back.
          if (ui.in_playground || !ui.bridge) return;
          ui.bridge->send(velloran::app::bridge::UiRequest::MarkArrangementWrong{});
          ui.activity_pane.await_snapshot(tx.now);
          tx.wake_after({0, 250'000'000});
        })));
  }
  return rows;
}

}  // namespace

El pane(const Ui& ui, const Kit& kit, float hairline) {
  std::vector<El> sections;
  sections.push_back(controls::section(kit, "health", "Health (last 24 hours)", health_rows(ui, kit), hairline));
  sections.push_back(controls::section(kit, "journal", "Recent activity", journal_rows(ui, kit), hairline));
  sections.push_back(controls::section(kit, "diagnostics", "Diagnostics", diagnostic_rows(ui, kit), hairline));
  return view::scroll_body("activity-body", controls::page("sections", std::move(sections)));
}

}  // namespace velloran_agent::activity
