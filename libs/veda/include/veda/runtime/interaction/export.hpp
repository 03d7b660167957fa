#pragma once
// Telemetry export: slow interactions, slow frames and roll-ups as OTLP/HTTP JSON spans,
// posted by the "veda-interactions" thread to a loopback collector.
#include <veda/runtime/interaction/gate.hpp>
#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/rollup.hpp>
#include <veda/runtime/interaction/stack.hpp>
#include <veda/runtime/interaction/tracker.hpp>

#include <base/clock.hpp>
#include <base/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::tooling::interaction::exporter {

// One slow interaction, as the runtime hands it over.
struct Slow {
  bool cpu_valid = false;
  double cpu_ms = 0;
  std::optional<Stacks> stacks;
  std::vector<std::pair<std::string, std::uint32_t>> rebuilt;
  base::Instant first_input, work_start, built, end, presented;
  names::Name route, control;
  std::string_view action;
  double handler_ms = 0;
  Phases phases{};
  std::uint64_t nodes = 0;
  std::uint64_t reused = 0;
  std::uint32_t commits = 0;
  std::uint32_t shaped = 0;
  std::uint16_t why = 0;
  std::uint8_t cause = cause::CPU;
};

struct Rolls {
  std::vector<rollup::Roll> rolls;
  base::Instant start, end;
};

// Ids and times the span builders draw; the sender's are random and real, a test's fixed.
struct Ids {
  virtual ~Ids() = default;
  virtual std::uint64_t next() = 0;
  virtual std::uint64_t unix_nanos(base::Instant at) = 0;
};
// SipHash-1-3 of an atomic counter under a per-process random key; Unix time anchored once.
Ids& process_ids();

// The keyed hash behind span ids.
std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key, std::uint64_t message);

nlohmann::json kv(std::string_view key, const nlohmann::json& value);
nlohmann::json resource();
nlohmann::json frame_span(Ids& ids, const SlowFrame& frame);
std::vector<nlohmann::json> slow_spans(Ids& ids, const Slow& slow);
nlohmann::json roll_span(Ids& ids, const rollup::Roll& roll, base::Instant start, base::Instant end);
// The request body, compact, keys in byte order.
std::string body(const nlohmann::json& resource, std::vector<nlohmann::json> spans);
// One request to the collector: 250 ms to connect, 2 s per write and read; failures are
// silent and nothing is retried.
void post(const gate::Endpoint& endpoint, std::string_view body);

// The main thread's side of the sender thread.
struct Message {
  std::variant<Slow, SlowFrame, Rolls> v;
};

// The sender: a bounded queue that drops its oldest message when full, and the thread that
// batches what arrives within 100 ms into one request.
class Sender {
 public:
  static constexpr std::size_t CAPACITY = 256;
  static constexpr std::chrono::milliseconds BATCH{100};

  Sender(gate::Endpoint endpoint, nlohmann::json resource, Ids& ids);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // False when the thread could not start.
  bool running() const;
  bool send(Message message);
  // Waits up to the time-out for everything queued so far to be posted.
  void flush(std::chrono::milliseconds timeout);
  // Messages dropped because the queue was full.
  std::uint64_t dropped() const;

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

// The process's sender, started by the first send when the gate set an endpoint.
bool send(Message message);
// An in-process reader that takes every message in place of the sender; none by default.
using Capture = std::function<void(Message)>;
void capture(Capture* reader);
void flush(std::chrono::milliseconds timeout);

}  // namespace veda::tooling::interaction::exporter
