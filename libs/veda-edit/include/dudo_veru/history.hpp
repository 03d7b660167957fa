#pragma once
// The undo history shared by copies of an editable text.
#include <dudo_veru/block_list.hpp>
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/records.hpp>
#include <dudo_veru/text_store.hpp>
#include <rivi_rodu/block.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace dudo_veru::history {

// The text of a change: a string of its own, or, for a long one cut from a model's text,
// that text's chunks, which it shares with the model rather than copying them. Zeroed when
// it goes.
class ChangeText {
 public:
  explicit ChangeText(std::string_view text) : v_(std::in_place_type<Wiped>, text) {}
  // Keeps the chunks when the text is long, copies it out when it is short.
  explicit ChangeText(TextStore text);

  std::size_t size() const;
  // The whole text; a long one is built and kept.
  std::string_view view() const;
  Wiped slice(std::size_t pos, std::size_t len) const;
  // Whether the text sits in x at pos.
  bool found_at(const TextStore& x, std::size_t pos) const;
  bool found_at(std::string_view x, std::size_t pos) const;
  // The chunks it shares, or none for a text of its own.
  const TextStore* store() const { return std::get_if<TextStore>(&v_); }

 private:
  std::variant<Wiped, TextStore> v_;
};

// An immutable text shared between copies of a change.
using SharedText = std::shared_ptr<const ChangeText>;
SharedText shared(std::string_view text);
SharedText shared(TextStore text);

enum class RunState : std::uint8_t { Closed = 0, TypingRun = 1, DeletingRun = 2 };

// The kind of an edit; consecutive changes merge by kind.
enum class EditKind : std::uint8_t { Type = 0, TypeBreak = 1, Delete = 2, DeleteRun = 3, Insert = 4 };

// The non-text state on each side of a change.
struct Meta {
  std::vector<model::MarkRange> marks;
  BlockList blocks;  // shared with the model until either writes
  std::vector<std::uint32_t> soft_breaks;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// Blocks compare by kind, and by level only for the two list kinds.
bool same_blocks(const BlockList& a, const BlockList& b);
// Marks, blocks and soft breaks equal; the selection is not compared.
bool same_content(const Meta& a, const Meta& b);
// Equal including the selection.
bool operator==(const Meta& a, const Meta& b);

struct Change {
  Meta before;
  Meta after;
  SharedText removed;
  SharedText inserted;
  std::size_t at = 0;
  std::size_t len_before = 0;
  std::size_t len_after = 0;

  // What `total` counts for this change.
  std::size_t size() const;
  // Folds the following change into this one; the window is the intermediate text [lo, hi).
  void join(std::string_view window, std::size_t lo, Change next);
};

struct History {
  std::deque<Change> undo;  // oldest first
  std::vector<Change> redo;
  std::size_t total = 0;
  RunState run = RunState::Closed;
};

inline constexpr std::size_t MAX_CHANGES = 128;
inline constexpr std::size_t MAX_TOTAL = 1048576;

struct Snapshot {
  std::vector<model::MarkRange> marks;
  BlockList blocks;  // shared with the model until either writes
  std::vector<std::uint32_t> soft_breaks;
  TextStore text;  // shares its chunks with the model until either writes
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// How a text relates to the newest recorded change.
struct Prior {
  bool in_sync = true;
  bool continues = false;
  bool was_empty = false;
  bool collapsed = false;
};

// What replace keeps before it edits; its removed text is wiped.
struct Ranged {
  Meta before;
  Wiped removed;
  std::size_t start = 0;
  std::size_t len_before = 0;
  Prior prior;
};

// Idle, Masked (a group in a secure model), or Open with the snapshot of its start.
struct Group {
  struct Idle {};
  struct Masked {};
  struct Open {
    Snapshot start;
  };
  std::variant<Idle, Masked, Open> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool idle() const { return v.index() == 0; }
};

// Whether the text matches the after (or before) side of a change.
bool matches_after(const Change& change, std::string_view text);
bool matches_before(const Change& change, std::string_view text);
bool matches_after(const Change& change, const TextStore& text);
bool matches_before(const Change& change, const TextStore& text);

// The change from a snapshot to the current text and state.
Change to_text(const Snapshot& snapshot, const TextStore& text, Meta after);

// The text between the newest recorded change and a new one, without building it whole:
// text[0, start) + removed + text[start + inserted, end).
struct Intermediate {
  std::string_view text;
  std::size_t start = 0;
  std::string_view removed;
  std::size_t inserted = 0;
  // When set, the current text is read from here instead of `text`.
  const TextStore* stored = nullptr;

  static Intermediate whole(std::string_view t) { return {t, t.size(), {}, 0}; }
  std::size_t size() const { return (stored ? stored->size() : text.size()) - inserted + removed.size(); }
  // The bytes [lo, hi).
  Wiped window(std::size_t lo, std::size_t hi) const;
};

// Records a change: drops the redo list (or the whole history when out of sync), merges it
// into the newest one by the run rule, trims to the limits.
void push_change(History& history, bool rich, Change change, Prior prior, EditKind kind,
                 const Intermediate& intermediate);

}  // namespace dudo_veru::history
