#pragma once
// The undo history shared by copies of an editable text.
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/records.hpp>
#include <rivi_rodu/block.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace dudo_veru::history {

// An immutable text shared between copies of a change; zeroed when the last handle goes.
using SharedText = std::shared_ptr<const Wiped>;
SharedText shared(std::string_view text);

enum class RunState : std::uint8_t { Closed = 0, TypingRun = 1, DeletingRun = 2 };

// The non-text state on each side of a change.
struct Meta {
  std::vector<model::MarkRange> marks;
  std::vector<rivi_rodu::block::Block> blocks;
  std::vector<std::uint32_t> soft_breaks;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

struct Change {
  Meta before;
  Meta after;
  SharedText removed;
  SharedText inserted;
  std::size_t at = 0;
  std::size_t len_before = 0;
  std::size_t len_after = 0;
};

struct History {
  std::deque<Change> undo;  // oldest first
  std::vector<Change> redo;
  std::size_t total = 0;
  RunState run = RunState::Closed;
};

struct Snapshot {
  std::vector<model::MarkRange> marks;
  std::vector<rivi_rodu::block::Block> blocks;
  std::vector<std::uint32_t> soft_breaks;
  SharedText text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// What replace keeps before it edits; its removed text is wiped.
struct Ranged {
  Meta before;
  Wiped removed;
  std::size_t start = 0;
  std::size_t len_before = 0;
  std::uint8_t prior = 0;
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
};

}  // namespace dudo_veru::history
