#include <zevo_zovi/tracked.hpp>

#include <algorithm>

namespace zevo_zovi::tracked {
namespace {

thread_local std::vector<std::vector<std::uint32_t>> READS;
thread_local std::vector<std::uint64_t> VERSIONS;
thread_local std::uint32_t RECORDING = 0;

}  // namespace

void begin() {
  READS.emplace_back();
  ++RECORDING;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> end() {
  if (RECORDING > 0) --RECORDING;
  std::vector<std::uint32_t> ids;
  if (!READS.empty()) {
    ids = std::move(READS.back());
    READS.pop_back();
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  out.reserve(ids.size());
  for (std::uint32_t id : ids) out.emplace_back(id, version(id));
  return out;
}

std::uint64_t version(std::uint32_t id) { return id < VERSIONS.size() ? VERSIONS[id] : 0; }

std::uint32_t recording() { return RECORDING; }

}  // namespace zevo_zovi::tracked
