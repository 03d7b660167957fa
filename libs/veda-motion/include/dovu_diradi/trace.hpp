#pragma once
// The motion trace: what the scene presented, frame by frame, as JSON Lines written to a
// byte sink; only what changed since the previous line is written.
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dovu_diradi::trace {

using props::NodeId;

// Where trace lines go. Errors are reported as false and ignored by the trace.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual bool flush() = 0;
};

// Keeps everything written, for tests and the tooling's in-memory traces.
class StringSink final : public Sink {
 public:
  bool write(std::string_view bytes) override;
  bool flush() override { return true; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class FileSink final : public Sink {
 public:
  // None when the file cannot be created.
  static std::unique_ptr<FileSink> create(const std::string& path);
  ~FileSink() override;
  bool write(std::string_view bytes) override;
  bool flush() override;

 private:
  explicit FileSink(std::FILE* f) : file_(f) {}
  std::FILE* file_;
};

// The text as a JSON string literal.
std::string json_str(std::string_view text);

struct Channel {
  bool has_value = false;
  double value = 0;
  bool had_value = false;
  double previous_value = 0;
  std::string name;
  std::string kind;  // "level", "phase" or "position"
  std::optional<std::pair<std::uint32_t, std::string>> owner;  // owner id and unit
  bool described = false;
};

// Named numeric channels appended to trace lines; a channel's id is its 1-based position.
class TraceChannels {
 public:
  // Ignores infinite and NaN values; stops the program on an unknown kind.
  void sample(std::string_view name, std::string_view kind, float value);
  void owner(std::string_view name, std::uint32_t owner, std::string_view unit);
  void remove(std::string_view name);
  // Appends the ",\"cm\":[..]", ",\"c\":[..]" and ",\"cg\":[..]" sections.
  void write_json(std::string& out);
  std::span<const Channel> channels() const { return channels_; }

 private:
  std::vector<Channel> channels_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string defs_, values_, gone_;
};

class MotionTrace {
 public:
  MotionTrace(std::unique_ptr<Sink> sink, double rate, float scale, std::string default_class,
              std::string default_host);
  MotionTrace(const MotionTrace&) = delete;
  MotionTrace& operator=(const MotionTrace&) = delete;
  // Flushes the sink.
  ~MotionTrace();

  // Writes one line.
  void frame(std::span<const scene::Presented> presented, std::span<const NodeId> removed,
             std::span<const store::MotionEvent> events, std::span<const scene::Intent> intents, double time);
  // Queues a custom event for the next line.
  void event(std::string_view text);
  // Sets or (with none) removes the node's (class, host); true when anything changed.
  bool set_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> ns);
  // Sets or clears the node's trace name; true when it changed.
  bool set_name(NodeId node, std::optional<std::string> name);
  void channel(std::string_view name, std::string_view kind, float value);
  TraceChannels& channels() { return channels_; }

 private:
  // x, y, width, height, opacity, radius, the clip rectangle and a constant 0, at the
  // compared precision, and the motion bits.
  struct Sample {
    std::array<float, 11> v{};
    std::uint32_t flags = 0;
  };
  struct Identity {
    std::string name, cls, host;
  };
  std::uint32_t short_id(NodeId node);

  bool has_previous_ = false;
  double previous_time_ = 0;
  std::string line_;
  std::string default_class_;
  std::string default_host_;
  TraceChannels channels_;
  std::vector<std::string> events_;
  std::unique_ptr<Sink> sink_;
  std::unordered_map<NodeId, std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, Sample> last_samples_;
  std::unordered_map<NodeId, std::string> names_;
  std::unordered_map<NodeId, Identity> identities_;
  std::unordered_map<NodeId, std::pair<std::string, std::string>> namespaces_;
  double rate_;
  float scale_;
  std::string m_, e_, ai_, g_;
};

}  // namespace dovu_diradi::trace
