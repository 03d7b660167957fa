#include <velloran_agent/activity/pane.hpp>

#include <heapscout/usage.hpp>
#include <velloran/config/config.hpp>
#include <velloran/journal/read.hpp>
#include <velloran/journal/writer.hpp>
#include <velloran/updater/receipt.hpp>

#include <fmt/format.h>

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
  return true;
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

}  // namespace velloran_agent::activity
