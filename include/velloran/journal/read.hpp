#pragma once
// Reads journal files back. Tolerant: a line that cannot be understood is dropped and
// counted; only a file that exists but cannot be opened or read fails the whole read.
#include <velloran/journal/record.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::journal {

struct ReadResult {
  std::vector<JournalLine> records;  // file order, the first path's records first
  std::uint64_t skipped = 0;         // non-blank lines that failed to parse
};

// Reads every path in order; a missing file counts as empty.
std::expected<ReadResult, std::string> read(std::span<const std::filesystem::path> paths);

// One line (without its line feed) as a record, or nothing when the line is not one.
std::optional<JournalLine> decode_line(std::string_view line);

}  // namespace velloran::journal
