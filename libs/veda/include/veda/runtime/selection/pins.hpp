#pragma once
// The rows of a virtual list that a selection needs while they are not mounted, and the
// selectable texts those rows would show.
#include <veda/el/text_spec.hpp>
#include <veda/el/records.hpp>
#include <veda/runtime/selection/text_selection.hpp>
#include <zevo_zovi/rc.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda::el {
class El;
}
namespace veda::el::virtual_rows {
struct RowSource;
}
namespace veda::states {
struct States;
}

namespace veda::runtime::selection::selectable::virtual_selection::pins {

struct OffscreenText {
  zevo_zovi::Rc<el::text_spec::TextSpec> spec;  // with isolates and case applied: its text is the shown one
  std::string list;
  std::string row;
  std::string inner;  // the path below the row element; empty for the row element itself
  std::string path;
  std::optional<std::string> key;
  std::optional<std::string> group;
  std::size_t row_index = 0;
  std::uint32_t order = 0;  // among the texts of its row
  std::uint8_t tab = 0;     // follows its predecessor on the same line

  std::string_view text() const;
};

// An element's copy handler: the text a copy of the selection within it takes, or none.
using CopyHandler = el::Fn<std::optional<std::string>(const text_selection::TextSelection&)>;
// The copy handlers of the elements of pinned rows, by element path.
using PinnedHandlers = std::vector<std::pair<std::string, CopyHandler>>;

struct PinsCommand {
  struct Clear {};
  struct Keep {
    std::optional<std::string> a, b;
  };
  struct Add {
    std::string row;
    std::vector<OffscreenText> texts;
    PinnedHandlers handlers;
  };
  std::variant<Clear, Keep, Add> v;
};

struct Pins {
  std::vector<std::string> rows;
  std::vector<OffscreenText> texts;  // grouped by row, in the order they were added
  PinnedHandlers handlers;           // kept by `Keep`, which drops only texts

  // Creates the pins when absent, except for `Clear`.
  static void sync(std::shared_ptr<Pins>& pins, PinsCommand command);
  void clear_texts() { texts.clear(), handlers.clear(); }
  bool has_text_row(std::string_view row) const;
  bool pinned(std::string_view row) const;
};

// Where a row's walk starts: the row element's node path, the list's enclosing group and
// whether the list's rows are unselectable.
struct RowWalk {
  std::string_view list;
  std::string_view row;
  std::size_t row_index = 0;
  std::optional<std::string> group;
  bool unselectable = false;
};

// Appends the selectable texts of a freshly built row element, in tree order, and the copy
// handlers of its selectable elements when `handlers` is given.
void collect_virtual_row_selection(const el::El& row, const RowWalk& at, std::vector<OffscreenText>& out,
                                   PinnedHandlers* handlers = nullptr);
// The same into the pins, when they exist.
void collect_row_into_pins(const std::shared_ptr<Pins>& pins, const el::El& row, const RowWalk& at);

// Builds the row at `index` from the list's builder, keyed and with duplicate keys repaired
// as a mounted row's are; the messages go to `diagnostics` when present, else printed once.
el::El build_row(const el::virtual_rows::RowSource& source, const states::States& states, std::string_view list,
                 std::string_view key, std::size_t index, std::optional<std::vector<std::string>>* diagnostics);

// One selected piece of a pinned text; with a base path, the piece's path is made relative to it.
text_selection::SelectedText offscreen_piece(const OffscreenText& text, std::uint64_t start, std::uint64_t end,
                                             std::optional<std::string_view> base);

}  // namespace veda::runtime::selection::selectable::virtual_selection::pins
