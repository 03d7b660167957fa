#pragma once
// Appends journal lines to "journal.jsonl", keeping one older generation,
// "journal.jsonl.1", once the file grows past 4 MiB.
#include <velloran/journal/record.hpp>

#include <base/clock.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velloran::journal {

// A file strictly larger than this is rotated before the next line is written.
inline constexpr std::uint64_t ROTATE_BYTES = 4'194'304;

struct JournalPaths {
  std::filesystem::path current;  // "journal.jsonl"
  std::filesystem::path rotated;  // "journal.jsonl.1"
};

// Both journal files in the data folder (config::application_support_path), or nothing
// when the folder cannot be named.
std::optional<JournalPaths> paths_in(const std::optional<std::filesystem::path>& data_folder);

// Wall time in ms since 1970, truncated; 0 before 1970.
std::uint64_t unix_millis_at(std::chrono::system_clock::time_point at);
std::uint64_t unix_millis(const base::Clock& clock);
std::uint64_t unix_millis();

// Appends one line (and its line feed), rotating first when the file is past 4 MiB.
// Opens and closes the file on every call. The error is one of the "failed to ..."
// messages.
std::expected<void, std::string> append(const std::filesystem::path& path, const std::filesystem::path& rotated,
                                        const JournalLine& line);

namespace append_failure {
// Set while appends fail; only the first failure of each run is logged.
extern std::atomic<bool> FAILED;
}  // namespace append_failure

// The backend's journal operation: appends to `paths` (nothing means the data folder
// could not be named) and logs "arrangement journal unavailable: {}" for the first
// failure of a run. The line is never retried.
void append_logged(const std::optional<JournalPaths>& paths, const JournalLine& line);

}  // namespace velloran::journal
