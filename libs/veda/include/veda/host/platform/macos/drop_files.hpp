#pragma once
// Files written for dropped data: the extension of each accepted data type, the name a data
// item's file takes, and the per-user drop folder with a fresh directory for each drop.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veda::platform::macos::drop {

// The extension written for an accepted image data type (TIFF is written as PNG).
std::optional<std::string_view> data_extension(std::string_view type);
// The extension of a promised file by its content type; none for other types.
std::optional<std::string_view> promise_extension(std::string_view type);
// The file stem for a data item from its source URL, "image" when the URL gives none.
std::string data_stem(std::optional<std::string_view> url);

// The current user's "veda-drops" folder: under $XDG_RUNTIME_DIR, else a private directory
// made under $TMPDIR (or /tmp) once per process. Mode 0700 and owned by the user, or an error
// naming the path.
std::expected<std::string, std::string> drops_root();
// A new directory for one drop inside the root: "{pid}-{milliseconds}-{counter}", mode 0700.
std::expected<std::string, std::string> new_drop_directory();
// Writes "{stem}.{ext}" in `dir`, or "{stem} 2.{ext}", "{stem} 3.{ext}" … when taken; the name
// is claimed by an exclusive create that follows no link. The path written, or the error.
std::expected<std::string, std::string> write_data_file(const std::string& dir, std::string_view stem,
                                                        std::string_view ext, std::span<const std::byte> bytes);

}  // namespace veda::platform::macos::drop
