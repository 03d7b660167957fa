#include <heapscout/usage.hpp>

#include <heapscout/alloc.hpp>

#include <platform/process.hpp>

#include <mutex>
#include <utility>

namespace heapscout {

Usage usage() {
  const auto memory = platform::process::memory();
  return Usage{memory.footprint, memory.peak, memory.resident, open_fds(platform::process::current_pid())};
}

std::optional<std::uint32_t> open_fds(std::int32_t pid) { return platform::process::open_fds(pid); }

namespace {

struct Reported {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::function<std::uint64_t()>>> owners;
};

Reported& reported() {
  static Reported r;
  return r;
}

std::string mb(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

void report_owner(std::string name, std::function<std::uint64_t()> bytes) {
  auto& r = reported();
  std::lock_guard lock(r.mutex);
  for (auto& [n, b] : r.owners)
    if (n == name) {
      b = std::move(bytes);
      return;
    }
  r.owners.emplace_back(std::move(name), std::move(bytes));
}

std::vector<Owner> owners() {
  const auto maps = platform::process::mappings();
  if (!maps) return {};
  std::vector<Owner> out;
  const std::pair<const char*, const platform::process::Resident*> kinds[] = {
      {"heap", &maps->heap},     {"compiled code", &maps->compiled}, {"code", &maps->code},
      {"GPU driver", &maps->driver}, {"files", &maps->files},     {"shared", &maps->shared},
      {"stack", &maps->stacks},
  };
  for (const auto& [name, r] : kinds) out.push_back({name, r->bytes, r->mappings, false});
  if (alloc::COUNTERS.installed.load(std::memory_order_relaxed)) {
    const auto live = alloc::COUNTERS.live.load(std::memory_order_relaxed);
    out.push_back({"allocations", live > 0 ? static_cast<std::uint64_t>(live) : 0, 0, true});
  }
  std::vector<std::pair<std::string, std::function<std::uint64_t()>>> more;
  {
    auto& r = reported();
    std::lock_guard lock(r.mutex);
    more = r.owners;
  }
  for (const auto& [name, bytes] : more) out.push_back({name, bytes ? bytes() : 0, 0, true});
  return out;
}

std::string owners_text(const std::vector<Owner>& owners) {
  std::string heap_parts;
  for (const auto& o : owners)
    if (o.part_of_heap) heap_parts += (heap_parts.empty() ? "" : ", ") + o.name + " " + mb(o.bytes);
  std::string out;
  for (const auto& o : owners) {
    if (o.part_of_heap) continue;
    if (!out.empty()) out += " · ";
    out += o.name + " " + mb(o.bytes);
    if (o.name == "heap" && !heap_parts.empty()) out += " (" + heap_parts + ")";
    if (o.name == "compiled code") out += " in " + std::to_string(o.mappings) + " maps";
  }
  return out;
}

}  // namespace heapscout
