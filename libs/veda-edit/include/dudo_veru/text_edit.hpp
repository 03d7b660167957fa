#pragma once
// The model behind every text field: text, selection, marks, blocks, pills, composition,
// a shared undo history and secure mode. Its text lives in wiping chunks (`TextStore`).
#include <dudo_veru/block_list.hpp>
#include <dudo_veru/history.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/records.hpp>
#include <dudo_veru/text_store.hpp>
#include <dudo_veru/typing.hpp>
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/direction.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu::paragraphs {
class TextFlow;
}
namespace dudo_veru::keys {
struct KeyEvent;
}
namespace dudo_veru::model {
struct RichStyle;
}

namespace dudo_veru {

namespace display {
struct Display;
struct DisplayPill;
struct RichDisplay;
}  // namespace display

// 0 Auto (multi-line unless secure), 1 Single, 2 Multi.
enum class LineMode : std::uint8_t { Auto = 0, Single = 1, Multi = 2 };

// What key handling tells its caller to do.
struct EditOutcome {
  std::optional<Wiped> copy;  // text for the clipboard
  bool submit = false;        // Enter was not consumed
  bool escape = false;        // Escape with no composition open
  bool operator==(const EditOutcome&) const = default;
};

namespace model {
// One paragraph as the block operations and the HTML writer see it.
struct ParagraphInfo {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;  // before its line feed
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  bool soft = false;
  bool operator==(const ParagraphInfo&) const = default;
};
}  // namespace model

class TextEdit {
 public:
  // Empty, with a fresh history.
  TextEdit();
  // A copy of the text, one paragraph block per line, the caret at the end.
  explicit TextEdit(std::string_view text);
  // Takes the three; rich; list levels above 3 become 3; the caret at the end; synced.
  static TextEdit from_parts(Wiped text, std::vector<model::MarkRange> marks,
                             std::vector<rivi_rodu::block::Block> blocks);
  // Reads the editor's HTML dialect into a rich model.
  static TextEdit from_html(std::string_view html);
  // Shares the history; the copy's group is Idle.
  TextEdit(const TextEdit& other);
  TextEdit& operator=(const TextEdit& other);
  TextEdit(TextEdit&&) noexcept;
  TextEdit& operator=(TextEdit&&) noexcept;
  // Wipes the text and cancels a composition before anything is released.
  ~TextEdit();

  // --- the record ---------------------------------------------------------------------
  TextStore text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  std::optional<ime::Composition> composition;
  bool focused = false;
  std::vector<model::MarkRange> marks;
  BlockList blocks;
  std::vector<std::uint32_t> soft_breaks;
  std::optional<typing::Typing> typing;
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
  // The text is a mask put in by `conceal`: its first edit replaces all of it.
  bool concealed = false;
  // A weak handle was taken: the next history write moves to a new allocation.
  bool history_lent = false;

  // --- copying, reading and the selection (model.cpp) --------------------------------
  TextEdit clone() const { return *this; }
  TextEdit synced() const;
  std::pair<std::size_t, std::size_t> range() const;
  std::string_view selected() const;
  bool is_plain() const;
  void set(std::size_t pos, bool extend);
  void set_selection(std::size_t anchor, std::size_t caret);
  void set_caret(std::size_t pos);
  void cancel_composition();
  void sync_invariants();
  void normalize_marks();
  void snap_to_pills();
  // Clamped to the text and floored to a character start.
  std::size_t floor_boundary(std::size_t pos) const;
  bool is_concealed() const { return secure && !revealed; }
  // The number of paragraphs (line feeds + 1).
  std::size_t paragraph_count() const { return text.lines() + 1; }
  // The paragraph holding a position.
  std::size_t paragraph_at(std::size_t pos) const { return text.lines_before(pos); }
  // The concealed text is a fixed mask whose first edit replaces everything.
  bool mask_replaces_all() const;

  // --- replacement (replace.cpp) ------------------------------------------------------
  void replace(std::size_t start, std::size_t end, std::string_view text, history::EditKind kind);
  void apply_text_and_attr_replace(std::size_t start, std::size_t end, std::string_view text,
                                   const std::vector<model::Mark>& marks, std::optional<std::uint8_t> block_kind,
                                   std::uint8_t level, bool soft);
  void replace_text(Wiped text);
  static Wiped sanitize(bool secure, LineMode mode, std::string_view text);
  void insert(std::string_view text);

  // --- caret motion (caret_motion.cpp) ------------------------------------------------
  std::size_t next_word(std::size_t pos) const;
  std::size_t prev_word(std::size_t pos) const;
  std::size_t line_edge(const rivi_rodu::paragraphs::TextFlow* flow, bool forward) const;
  // (position, 0 downstream | 1 upstream | 2 declined).
  std::pair<std::size_t, std::uint8_t> visual_step(const rivi_rodu::paragraphs::TextFlow* flow, bool forward,
                                                   bool word) const;
  void move_h(std::size_t target, bool affinity, bool extend, bool forward,
              const rivi_rodu::paragraphs::TextFlow* flow);

  // --- marks and typing style (marks.cpp) ---------------------------------------------
  void set_mark(model::Mark mark);
  void remove_mark(model::Mark mark);
  void toggle_mark(model::Mark mark);
  std::vector<model::Mark> active_marks() const;
  std::vector<model::Mark> inherited_marks_at(std::size_t pos) const;
  void clear_typing_style() { typing.reset(); }

  // --- blocks and lists (blocks.cpp) --------------------------------------------------
  void set_block(std::uint8_t kind, std::uint8_t level);
  std::pair<std::uint8_t, std::uint8_t> active_block() const;
  bool selection_in_list() const;
  bool indent_list();
  bool outdent_list();
  void insert_newline(std::uint8_t kind, std::uint8_t level, bool soft);
  bool at_end_of_trailing_block() const;
  void leave_trailing_block();
  std::pair<std::size_t, std::size_t> selected_line_range() const;
  std::pair<std::size_t, std::size_t> line_range(std::size_t index) const;
  std::vector<model::ParagraphInfo> paragraphs() const;

  // --- display, pills, secure mode (display.cpp) --------------------------------------
  display::Display display() const;
  Wiped masked_display() const;
  std::size_t display_index(std::size_t pos) const;
  std::size_t model_index(std::size_t display_pos) const;
  std::pair<std::size_t, std::size_t> display_selection_range(std::size_t a, std::size_t b) const;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map_range_to_display(std::size_t a, std::size_t b) const;
  std::vector<display::DisplayPill> display_pills() const;
  display::RichDisplay rich_display_specs(float base_weight, const model::RichStyle& style) const;
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> pills() const;
  void set_secure(bool on);
  void conceal();

  // --- undo history (history.cpp) -----------------------------------------------------
  history::Snapshot snapshot_now() const;
  history::Group group_from_here() const;
  void record_change(std::optional<history::Snapshot> snapshot, history::EditKind kind);
  void record_ranged(history::Ranged ranged, history::EditKind kind);
  static history::Prior prior(const history::History& h, std::string_view text, bool collapsed);
  static history::Prior prior(const history::History& h, const TextStore& text, bool collapsed);
  void undo();
  void redo();
  void restore(std::size_t start, std::size_t length, const history::ChangeText& text, const history::Meta& meta);
  void break_history_group();
  std::weak_ptr<history::History> weak_history();
  bool matches_history(const std::weak_ptr<history::History>& handle) const;
  // Makes the history this model's own before it writes to it.
  history::History& own_history();
  history::Meta meta() const;

  // --- composition (ime.cpp) ----------------------------------------------------------
  EditOutcome ime(ime::Ime event);
  bool finish_composition();
  void commit_composed(std::string_view text);
  bool is_composing() const { return composition.has_value(); }
  std::vector<ime::Clause> preedit_clauses() const;
  std::optional<std::pair<std::size_t, std::size_t>> preedit_target() const;
  struct ImeText {
    Wiped text;
    std::size_t start = 0;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
  };
  std::optional<ImeText> ime_text() const;

  // --- keys and paste (input.cpp) -----------------------------------------------------
  std::optional<model::Mark> format_chord(const keys::KeyEvent& event) const;
  // A key in the given desktop's bindings; the Linux ones are applied as the macOS key they
  // stand for (`KeyEvent::linux_as_macos`).
  EditOutcome key_in(const keys::KeyEvent& event, const rivi_rodu::paragraphs::TextFlow* flow,
                     keys::Bindings bindings = keys::Bindings::MacOS);
  EditOutcome paste(std::string_view text);
  EditOutcome paste_html(std::string_view html, std::string_view plain);
  EditOutcome paste_html_with_pills(std::string_view html, std::string_view plain);
  EditOutcome paste_rich(std::string_view html, std::string_view plain, bool keep_pills);

  // --- HTML export (html_serialize.cpp) -----------------------------------------------
  std::string selected_html() const;

 private:
  // Replaces text bytes.
  void splice_text(std::size_t at, std::size_t count, std::string_view t);
  void splice_text(std::size_t at, std::size_t count, const TextStore& t);
  void plain_paste(std::string_view text);
  EditOutcome key_step(const keys::KeyEvent& event, const rivi_rodu::paragraphs::TextFlow* flow,
                       std::optional<float> goal);
};

namespace replace {
// The number of line feeds in the bytes.
std::size_t count_newlines(std::string_view bytes);
}  // namespace replace

// Zeroes a string's whole buffer and empties it, keeping the buffer.
void wipe(std::string& s);
void wipe(Wiped& s);

}  // namespace dudo_veru
