#pragma once
// The model behind every text field: text, selection, marks, blocks, pills, composition,
// a shared undo history and secure mode. Its text lives in a wiping buffer.
#include <dudo_veru/history.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/records.hpp>
#include <dudo_veru/typing.hpp>
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/direction.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dudo_veru {

// 0 Auto (multi-line unless secure), 1 Single, 2 Multi.
enum class LineMode : std::uint8_t { Auto = 0, Single = 1, Multi = 2 };

class TextEdit {
 public:
  // Empty, with a fresh history.
  TextEdit();
  // A copy of the text, one paragraph block per line, the caret at the end.
  explicit TextEdit(std::string_view text);
  // Takes the three; rich; list levels above 3 become 3; the caret at the end.
  static TextEdit from_parts(Wiped text, std::vector<model::MarkRange> marks,
                             std::vector<rivi_rodu::block::Block> blocks);
  // Shares the history; the copy's group is Idle.
  TextEdit(const TextEdit& other);
  TextEdit& operator=(const TextEdit& other);
  TextEdit(TextEdit&&) noexcept;
  TextEdit& operator=(TextEdit&&) noexcept;
  ~TextEdit();

  Wiped text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  std::optional<ime::Composition> composition;
  bool focused = false;
  std::vector<model::MarkRange> marks;
  std::vector<rivi_rodu::block::Block> blocks;
  std::vector<std::uint32_t> soft_breaks;
  typing::Typing typing;
  std::shared_ptr<history::History> history;
  history::Group group;
  std::optional<float> goal_x;
  std::optional<std::uint16_t> allowed_marks;
  std::optional<std::uint8_t> allowed_blocks;
  bool secure = false;
  bool revealed = false;
  bool rich = false;
  bool edited = false;
  bool upstream = false;
  LineMode line_mode = LineMode::Auto;
  std::optional<rivi_rodu::direction::Direction> direction;
};

// What key handling tells its caller to do.
struct EditOutcome {
  std::optional<Wiped> copy;  // text for the clipboard
  bool submit = false;        // Enter was not consumed
  bool escape = false;        // Escape with no composition open
};

namespace replace {
// The number of line feeds in the bytes.
std::size_t count_newlines(std::string_view bytes);
}  // namespace replace

}  // namespace dudo_veru
