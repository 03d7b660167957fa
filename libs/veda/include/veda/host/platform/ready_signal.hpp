#pragma once
// The ready marker: when VEDA_READY_DIR names a folder, a small JSON file there tells a
// supervisor that the app has started and its window is ready; it goes when the process ends.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace veda::platform::ready_signal {

// Writes the marker once per process; later calls do nothing.
void ready();
// Removes the marker; never waits for a writer.
void clear();
// The loop's start, the fallback for the process's age.
void record_run();

// The marker's name for an app name: "/" and "\" become "_", then "." and the process id.
std::string marker_name(std::string_view app, std::int32_t pid);
// The marker's one line.
std::string marker_json(std::string_view app, std::int32_t pid, std::uint64_t ready_ms);
// Writes the marker into the folder as the atomic state writer does: the folder is made
// 0700 and must belong to this user and not be a link; the file is created anew, owner-only,
// synced and renamed into place. The path written, or a text naming what failed.
std::expected<std::filesystem::path, std::string> write_marker(const std::filesystem::path& folder,
                                                               std::string_view name, std::string_view content);

namespace on_exit {
void at_exit();
}

}  // namespace veda::platform::ready_signal
