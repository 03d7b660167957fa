#include <veda/runtime/perf_warn.hpp>

#include <veda/runtime/commit/why.hpp>

#include <platform/process.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace veda::tooling::perf_warn {

namespace budget {

std::optional<double> parse(std::string_view s) {
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const auto from = s.find_first_not_of(SPACE);
  if (from == std::string_view::npos) return std::nullopt;
  s = s.substr(from, s.find_last_not_of(SPACE) - from + 1);
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

std::string report(const Phases& p, std::uint16_t why, std::uint64_t suppressed, double total_ms, double budget_ms) {
  std::string line = fmt::format(
      "veda: commit took {:.1f} ms, over VEDA_COMMIT_BUDGET_MS={}: view {:.1f}, layout {:.1f} (text {:.1f}), apply "
      "{:.1f} ms",
      total_ms, budget_ms, p[VIEW], p[LAYOUT], p[TEXT], p[APPLY]);
  const std::pair<std::string_view, double> shares[] = {
      {"the view", p[VIEW]}, {"layout", std::max(p[LAYOUT] - p[TEXT], 0.0)}, {"text", p[TEXT]}, {"apply", p[APPLY]}};
  const auto* most = &shares[0];
  for (const auto& s : shares)
    if (s.second >= most->second) most = &s;  // a later one wins ties
  if (most->second > 0 && total_ms > 0)
    line += fmt::format("; most in {} ({:.0f}%)", most->first, most->second * 100 / total_ms);
  const auto names = runtime::commit::why::CommitWhy{why}.names();
  if (!names.empty()) line += fmt::format("; committed for {}", fmt::join(names, ", "));
  if (suppressed > 0) line += fmt::format(" ({} more over budget since the last line)", suppressed);
  return line;
}

}  // namespace budget

namespace runq {

bool verdict(int samples, double load, unsigned cpus) { return samples == 1 && load >= static_cast<double>(cpus); }

bool overloaded() {
  static std::mutex mutex;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> cache;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (cache && now - cache->first < std::chrono::seconds(5)) return cache->second;
  double load = 0;
  const int samples = ::getloadavg(&load, 1);
  const bool v = verdict(samples, load, std::max(1u, ::platform::process::available_cpus()));
  cache = {now, v};
  return v;
}

}  // namespace runq

namespace launch {

std::optional<base::Duration> process_age() {
  const auto ms = ::platform::process::age_ms();
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

}  // namespace launch

}  // namespace veda::tooling::perf_warn
