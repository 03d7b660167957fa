#pragma once
// Long text fields as the platform adapter serves them: a field whose whole text is its value
// and whose selection sits on itself. Offsets are converted between the UTF-8 value and the
// UTF-16 units the system counts; texts over 65536 bytes keep per-thread checkpoints so a
// burst of questions does not rescan the text from its start. Installed as the adapter's
// text hook.
#include <axtree/macos/adapter.hpp>
#include <axtree/records.hpp>
#include <axtree/tree.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::a11y::long_text {

inline constexpr std::size_t CHECKPOINT_BYTES = 65536;

struct Text {
  std::string_view value;
  axtree::TextSelection selection;
};

// The node as a long text; none for password inputs, nodes with text runs, and nodes whose
// selection is not on themselves.
std::optional<Text> long_text(const axtree::Tree& tree, axtree::NodeId id);

// The line box's identity and caret flag, from its author identifier ("ff:1"): hexadecimal,
// then ":" and "1" for the flag; anything malformed gives identity 0.
struct BoxIdentity {
  std::uint64_t identity = 0;
  bool caret_flag = false;
  bool operator==(const BoxIdentity&) const = default;
};
BoxIdentity parse_box_identity(std::string_view author_id);

// One line of the field's line box: its node and its byte range in the value.
struct DrawnLine {
  const axtree::Node* line = nullptr;
  axtree::NodeId id = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The lines the field draws now, sorted by range with overlaps and repeats dropped, and
// what the line box says of the text.
struct DrawnState {
  std::vector<DrawnLine> lines;
  std::uint64_t identity = 0;
  bool caret_flag = false;
  std::uint64_t focus = 0;
};
DrawnState drawn_state(const axtree::Tree& tree, const axtree::Node& node, std::string_view value);

// Runs of drawn lines each starting where the one before ends.
struct Band {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const Band&) const = default;
};
std::vector<Band> bands(const std::vector<DrawnLine>& lines);

// A character boundary of a text, with its UTF-16 offset and the newlines before it.
struct Mark {
  std::uint64_t byte = 0;
  std::uint64_t utf16 = 0;
  std::uint64_t newlines = 0;
  bool operator==(const Mark&) const = default;
};

// Newlines in [first, end) (0 when first >= end or end is past the text), and the byte of
// the (n + 1)-th one there. With marks, spans over 65536 bytes start from the nearest mark.
std::uint64_t count_newlines_between(std::string_view value, std::size_t first, std::size_t end,
                                     const std::vector<Mark>& marks = {});
std::optional<std::size_t> nth_newline_after(std::string_view value, std::size_t first, std::size_t end,
                                             std::uint64_t n, const std::vector<Mark>& marks = {});
// One past the first "\n" at or after p; the text's end without one.
std::size_t next_line(std::string_view value, std::size_t p);

enum class Unit : std::uint8_t { Character, Word, Line, Paragraph };
// The next boundary of the unit after p (normalised); the text's end when there is none. A
// word starts at the first non-white-space character after white space.
std::size_t next(std::string_view value, std::size_t p, Unit unit);
// Line numbers over the whole text: hard lines outside bands, drawn lines inside them; a
// caret with upstream affinity at a soft wrap reports the earlier line. Texts over 65536
// bytes count newlines from the checkpoints of the drawn state's identity.
std::uint64_t line_of_in(std::string_view value, std::size_t p, const DrawnState& drawn);
// The range of line n; none past the last line.
std::optional<std::pair<std::size_t, std::size_t>> line_in(std::string_view value, std::uint64_t n,
                                                           const DrawnState& drawn);

// Where the caret at `offset` bytes into the line sits, in points from its left edge.
double caret_x_in_line(const axtree::Node& line, std::size_t offset, bool at_end);
// The byte under a point in the field's coordinates; none without drawn lines. With
// `stay_on_line`, a point right of a soft-wrapped line stays on its last character.
std::optional<std::size_t> byte_at_point(std::string_view value, const DrawnState& drawn, bool stay_on_line, double x,
                                         double y);
// The rectangles of [a, b) (a caret when equal), one per drawn line, in root coordinates.
std::vector<axtree::Rect> bounding_boxes(const axtree::Tree& tree, std::string_view value, const DrawnState& drawn,
                                         std::size_t a, std::size_t b);

// The marks of the last four long texts seen, replaced round robin.
class CheckpointRing {
 public:
  // The text's marks, built on a miss. Identity 0 means the text has none it can be known
  // by: its marks are built for this call and never kept.
  void with(std::string_view value, std::uint64_t identity, const std::function<void(const std::vector<Mark>&)>& use);
  // How many texts the ring holds, and whether it holds this one.
  std::size_t size() const;
  bool holds(std::string_view value, std::uint64_t identity) const;

 private:
  struct Slot {
    std::uint64_t identity = 0;
    std::size_t len = 0;
    std::array<char, 16> head{};
    std::array<char, 16> tail{};
    std::vector<Mark> marks;
    bool used = false;
  };
  static Slot key_of(std::string_view value, std::uint64_t identity);
  static bool same_key(const Slot& a, const Slot& b);
  static std::vector<Mark> build(std::string_view value);
  std::array<Slot, 4> slots_;
  std::size_t counter_ = 0;
};

// This thread's ring.
CheckpointRing& checkpoints();

std::uint64_t utf16_len(std::string_view s);
// Clamped to the text and moved back to the start of the character it falls in.
std::size_t normalise(std::string_view value, std::size_t offset);
// The first character boundary whose UTF-16 offset is at or after `units`.
std::size_t from_utf16_with(std::string_view value, std::uint64_t units, std::uint64_t identity);
// The UTF-16 location and length of the bytes between the two offsets, in either order.
std::pair<std::uint64_t, std::uint64_t> utf16_span_with(std::string_view value, std::size_t a, std::size_t b,
                                                        std::uint64_t identity);

// The adapter's text hook over long texts.
axtree::macos::TextHook hook();

}  // namespace veda::a11y::long_text
