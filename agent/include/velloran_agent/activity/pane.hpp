#pragma once
// The Activity pane: the journal's digest, the process vitals and diagnostics.
#include <velloran_agent/activity/report.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::activity {

// A journal file as last seen: changed length or time means new lines.
struct JournalStamp {
  static constexpr std::int32_t NO_TIME = -1;      // the file has no readable modification time
  static constexpr std::int32_t NO_METADATA = -2;  // the file cannot be examined (or is missing)

  std::int64_t seconds = 0;
  std::int32_t nanos = NO_METADATA;
  std::uint64_t length = 0;

  // Two unreadable stamps are equal; a missing time matches only a missing time.
  bool same_as(const JournalStamp& other) const;
};

struct ActivityPane {
  DoctorReport report;
  std::optional<std::string> error;   // why the last read failed
  std::optional<std::string> vitals;  // fixed text instead of measuring (playground)
  JournalStamp stamp;
  bool stamp_known = false;
  std::optional<double> awaiting;  // when a snapshot was asked for, until the journal changes

  // Asks the engine's snapshot to be looked for: the journal is re-read soon, not only at the
  // next frame something else brings.
  void await_snapshot(double now) { awaiting = now; }
  // When to poll again for an awaited snapshot; none once it came or after ten seconds.
  std::optional<double> next_poll(double now) const;

  // Re-reads the journal when the pane is shown live and its file changed; true when this
  // state changed.
  bool poll(bool active, bool playground);

  // A healthy report from fixed lines, for the playground.
  static ActivityPane fixture_healthy();
};

JournalStamp stamp_of(const std::filesystem::path& path);
// The stamp of "journal.jsonl" in the data folder.
JournalStamp journal_stamp();
// "{} MB · {} fds", "{} MB", or empty when the usage cannot be read.
std::string process_vitals();

veda::el::El pane(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, float hairline);

}  // namespace velloran_agent::activity
