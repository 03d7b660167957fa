#pragma once
// Duplicate sibling keys: found before flatten, reported once per key and repaired by
// renaming every later duplicate, so that the rest of the frame sees unique keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}

namespace veda::input::key_diagnostics {

struct Duplicate {
  std::string key;
  std::string message;
  bool operator==(const Duplicate&) const = default;
};

// (position among the keyed siblings, the old key)
using Rename = std::pair<std::size_t, std::string>;

// The keys of both lists taken together are pairwise distinct; unkeyed elements are ignored.
bool unique(const std::vector<el::El>& first, const std::vector<el::El>& second);
// The element's children and every descendant's have unique keys.
bool clean_with(const el::El& element);
// Checks the whole tree and renames later duplicates in place.
std::vector<Duplicate> repair(el::El& root);
std::vector<Duplicate> repair_at(el::El& element, const std::string& path);
std::vector<Rename> rename_duplicates(std::vector<std::string>& keys);
// Prints a warning line for each key not reported before on this thread.
void warn_once(const std::vector<Duplicate>& findings);

}  // namespace veda::input::key_diagnostics
