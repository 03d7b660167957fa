#include <veda/el/isolates.hpp>

#include <algorithm>

namespace veda::el::isolates {

std::pair<std::uint32_t, std::uint32_t> Marks::range(std::uint32_t start, std::uint32_t end) const {
  if (marks.empty()) return {start, std::max(start, end)};
  const IsolateMark* containing = nullptr;
  for (const IsolateMark& m : marks) {
    if (m.start <= start && m.end >= end) {
      containing = &m;
      break;
    }
  }
  const auto count = [&](auto pred) {
    return static_cast<std::uint32_t>(std::count_if(marks.begin(), marks.end(), pred));
  };
  std::uint32_t before = count([&](const IsolateMark& m) { return m.start < start; });
  if (containing != nullptr && containing->start == start)
    before += count([&](const IsolateMark& m) { return m.start == start; });
  before += count([&](const IsolateMark& m) { return m.end <= start; });
  const std::uint32_t new_start = start + 3 * before;
  const bool open_end = !(containing != nullptr && containing->end == end);
  std::uint32_t after = count([&](const IsolateMark& m) { return m.start < end; }) +
                        count([&](const IsolateMark& m) { return m.end < end; });
  if (open_end) after += count([&](const IsolateMark& m) { return m.end == end; });
  const std::uint32_t new_end = end + 3 * after;
  return {new_start, std::max(new_start, new_end)};
}

}  // namespace veda::el::isolates
