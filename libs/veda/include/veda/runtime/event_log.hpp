#pragma once
// Developer trace events and the interaction telemetry a runtime reports when an interaction
// (an input and the frames it caused) ends.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime::types {
struct TreeState;
}

namespace veda::runtime::event_log {

// An event that writes its own text; formatted only while tracing is on.
class Displayable {
 public:
  // Throws when the event cannot be formatted.
  virtual void display(std::string& out) const = 0;

 protected:
  ~Displayable() = default;
};

// A ready text as an event.
struct TextEvent final : Displayable {
  explicit TextEvent(std::string_view t) : text(t) {}
  void display(std::string& out) const override { out.append(text); }
  std::string_view text;
};

// Node index ranges rebuilt during an interaction: (first index, count).
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
// A subtree worth naming in telemetry: its normalised path and how many of its nodes rebuilt.
using Subtree = std::pair<std::string, std::uint32_t>;
// The telemetry name of a node path.
using PathNamer = std::function<std::string(std::string_view)>;

// One finished interaction as the tracker closes it.
struct Interaction {
  bool report = false;  // only marked records are sent
  std::string route;
  std::string control;
  std::string action;
  double started_ms = 0;
  double presented_ms = 0;
  std::uint8_t outcome = 0;  // 255: unknown
};

// The span record sent to the telemetry export.
struct Span {
  std::string route;
  std::string control;
  std::string action;
  double started_ms = 0;
  double presented_ms = 0;
  std::size_t nodes = 0;    // in the tree
  std::size_t rebuilt = 0;  // the sum of all rebuilt ranges
  std::vector<Subtree> subtrees;
  std::uint8_t outcome = 0;
  bool operator==(const Span&) const = default;
};

// Where finished spans go.
class SpanExport {
 public:
  virtual ~SpanExport() = default;
  virtual void send(Span span) = 0;
};

// Keeps every span sent, for tests and in-process readers.
class RecordingExport final : public SpanExport {
 public:
  void send(Span span) override { spans.push_back(std::move(span)); }
  std::vector<Span> spans;
};

// The interaction bookkeeping of one runtime. An interaction opens at the first frame that
// begins with input queued and closes at the first frame after a built one that begins with
// none, or when new input arrives after its frames were built.
struct Tracker {
  Ranges rebuilt;           // of the interaction in progress
  std::uint64_t rolls = 0;  // interactions rolled over
  PathNamer names;          // empty: paths as they are
  std::optional<Interaction> open;
  bool presented = false;         // a frame was built since it opened
  std::size_t text_layouts = 0;   // made while it was open
  std::size_t nodes = 0;          // in the last frame built for it
  double apply_ms = 0;            // apply's time while it was open

  // A frame begins at `now_ms`; answers the interaction this closes, if any.
  std::optional<Interaction> frame_begins(bool actions_queued, double now_ms);
  // A frame was built for the open interaction, if one is.
  void built(std::size_t layouts, std::size_t node_count, double now_ms);
  void roll() {
    ++rolls;
    presented = false;
    text_layouts = 0;
    nodes = 0;
    apply_ms = 0;
  }
};

// Reports a finished interaction when it is marked for reporting (an outcome of 255 is sent as
// 3), then empties the rebuilt ranges and rolls the tracker over either way.
void interaction_finished(const types::TreeState& tree, Tracker& tracker, Interaction record, SpanExport* out);

}  // namespace veda::runtime::event_log
