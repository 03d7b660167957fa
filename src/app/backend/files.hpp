#pragma once
// The backend's state files and how they are read back.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::app::backend::files {

inline constexpr std::string_view WORKSPACE_STATE = "workspace-state.json";
inline constexpr std::string_view WINDOW_MEMORY = "window-memory.json";
inline constexpr std::string_view PARKED_WINDOWS = "parked-windows.json";
inline constexpr std::string_view JOURNAL = "journal.jsonl";
inline constexpr std::string_view JOURNAL_ROTATED = "journal.jsonl.1";

inline constexpr std::string_view WORKSPACE_LABEL = "workspace";
inline constexpr std::string_view WINDOW_MEMORY_LABEL = "window memory";
inline constexpr std::string_view PARKED_LABEL = "parked-window";

inline constexpr std::string_view NO_DATA_FOLDER = "HOME is unavailable";

// The whole file; none when it does not exist. The error is the system's text.
std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path);

}  // namespace velloran::app::backend::files
