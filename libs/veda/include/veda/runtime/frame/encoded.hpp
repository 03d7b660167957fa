#pragma once
// Frame reports: an optional app sink called with a record of every presented, unchanged and
// missed window frame.
#include <base/clock.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veda::frame::encoded {

struct FrameEncoded {
  std::optional<double> hz;
  std::optional<double> step_ms;
  std::optional<double> encode_ms;
  base::Instant at;
  std::optional<base::Instant> target;
  std::optional<base::Instant> started;
  std::shared_ptr<const std::string> label;
  std::uint64_t seq = 0;
  std::uint8_t kind = 0;  // 0 presented, 1 unchanged, 2 missed
};

struct Timing {
  base::Instant started;
  double step_ms = 0;
  double encode_ms = 0;
};

using Sink = std::function<void(const FrameEncoded&)>;

class FrameReports {
 public:
  // None without a sink.
  static std::optional<FrameReports> make(Sink sink, std::optional<std::string> label);
  void report(std::uint8_t kind, base::Instant at, std::optional<base::Instant> target,
              std::optional<Timing> timing);

  std::optional<double> hz;

 private:
  Sink sink_;
  std::shared_ptr<const std::string> label_;
  std::uint64_t seq_ = 0;
};

}  // namespace veda::frame::encoded
