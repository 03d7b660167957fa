#pragma once
// Windows that briefly vanished from an observation, and the applications a workspace
// knew that the observation lacks.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace velloran::app::cycle::omission {

// How long a missing window keeps its slot, and how soon a cycle looks again.
inline constexpr std::int64_t GRACE_SECONDS = 2;
inline constexpr base::Duration RERUN_AFTER = std::chrono::milliseconds(75);
inline constexpr base::Duration PROBE_AFTER = std::chrono::milliseconds(75);
// A Space slide that settled this recently may have left windows behind.
inline constexpr base::Duration SLIDE_WINDOW = std::chrono::seconds(2);

struct NotProbed {
  bool operator==(const NotProbed&) const = default;
};
struct ProbeDue {
  base::Instant at;
  bool operator==(const ProbeDue&) const = default;
};
struct Probed {
  bool operator==(const Probed&) const = default;
};
using Probe = std::variant<NotProbed, ProbeDue, Probed>;

// One window an observation omitted.
struct Omission {
  Probe probe = NotProbed{};
  base::Instant since;
  bool operator==(const Omission&) const = default;
};

}  // namespace velloran::app::cycle::omission

namespace velloran::live {

// Window-server frames by window number.
using FrameMap = std::unordered_map<std::uint32_t, geometry::Rect>;
// Whether an incarnation still runs.
using RunningTest = std::function<bool(const model::AppInstanceId&)>;

// The windows of the observed applications with their frames.
std::unordered_map<model::PhysicalWindowId, geometry::Rect> observed_frames(
    const std::vector<observation::AppObservation>& apps);

// Appends every application the workspace knew and the observation lacks: unavailable
// (slots held) while it runs and the window server gives no verdict or shows its windows,
// observed without windows (slots released) while it runs without them, exited otherwise.
void add_absent_applications_with(observation::NativeObservation& working,
                                  std::unordered_map<model::AppInstanceId, std::string>& known_apps,
                                  const std::optional<FrameMap>& all_frames,
                                  const std::unordered_set<model::AppInstanceId>& evidence,
                                  const RunningTest& running);

}  // namespace velloran::live

template <>
struct fmt::formatter<velloran::app::cycle::omission::Omission> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::cycle::omission::Omission& v,
                                       fmt::format_context& ctx) const;
};
