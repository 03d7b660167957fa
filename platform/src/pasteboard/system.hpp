#pragma once
// The system's own clipboard behind the pasteboard's faces, where the session has one.
#include <platform/pasteboard.hpp>

#include <memory>

namespace platform::pasteboard::system {

class Board {
 public:
  virtual ~Board() = default;
  // Replaces the content with `items`; `exclude` marks it for clipboard managers to skip.
  virtual std::optional<Error> set(std::vector<Item> items, bool exclude) = 0;
  virtual std::optional<Error> clear() = 0;
  // The current owner's forms; `text_only` asks for the plain text alone.
  virtual std::vector<Item> read(bool text_only) = 0;
  virtual std::int64_t change_count() = 0;
  virtual bool excluded() = 0;
  virtual void hand_over() = 0;
};

// The installed board, or none for the in-process one.
std::shared_ptr<Board> current();
void install(std::shared_ptr<Board> board);

}  // namespace platform::pasteboard::system
