// The pasteboard on Linux: one board in this process, or the X display's clipboard.
#include <platform/pasteboard.hpp>

#include "pasteboard/system.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::pasteboard {
namespace {

struct BoardState {
  std::mutex mutex;
  std::vector<Item> items;
  std::int64_t count = 0;
  bool excluded = false;
  std::optional<Form> refused;
  bool fail_open = false;
};

BoardState& pb_board() {
  static BoardState board;
  return board;
}

struct Installed {
  std::mutex mutex;
  std::shared_ptr<system::Board> board;
};

Installed& pb_installed() {
  static Installed installed;
  return installed;
}

}  // namespace

std::shared_ptr<system::Board> system::current() {
  auto& i = pb_installed();
  const std::lock_guard lock(i.mutex);
  return i.board;
}

void system::install(std::shared_ptr<Board> board) {
  std::shared_ptr<Board> old;
  {
    auto& i = pb_installed();
    const std::lock_guard lock(i.mutex);
    old = std::exchange(i.board, std::move(board));
  }
  // The old board's thread ends outside the lock.
  old.reset();
}

void use_in_process() { system::install(nullptr); }
bool on_x11() { return system::current() != nullptr; }

void hand_over() {
  if (auto s = system::current()) s->hand_over();
}

const Entry* Item::find(Form form) const {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.form == form; });
  return it == entries.end() ? nullptr : &*it;
}

std::optional<PlainClipboard> PlainClipboard::open(std::string* error) {
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  if (b.fail_open) {
    if (error) *error = "the clipboard could not be opened";
    return std::nullopt;
  }
  return PlainClipboard{};
}

std::optional<Error> PlainClipboard::set_text(std::string_view text, bool exclude_from_history) {
  if (auto s = system::current())
    return s->set({Item{{Entry{Form::String, base::SecretString(text)}}}}, exclude_from_history);
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  if (b.refused == Form::String) return Error{"the pasteboard refused the text"};
  b.items.clear();
  b.items.push_back(Item{{Entry{Form::String, base::SecretString(text)}}});
  b.excluded = exclude_from_history;
  ++b.count;
  return std::nullopt;
}

std::optional<base::SecretString> PlainClipboard::get_text(std::string* error) const {
  if (auto s = system::current()) {
    for (const Item& item : s->read(true))
      if (const Entry* e = item.find(Form::String)) return e->data;
    if (error) *error = "the clipboard holds no text";
    return std::nullopt;
  }
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  for (const Item& item : b.items)
    if (const Entry* e = item.find(Form::String)) return e->data;
  if (error) *error = "the clipboard holds no text";
  return std::nullopt;
}

std::optional<Error> PlainClipboard::clear() {
  if (auto s = system::current()) return s->clear();
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  b.items.clear();
  b.excluded = false;
  ++b.count;
  return std::nullopt;
}

std::optional<Error> write(const std::vector<Item>& items) {
  if (auto s = system::current()) return s->set(items, false);
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  for (const Item& item : items)
    if (b.refused && item.find(*b.refused)) return Error{"the pasteboard refused the content"};
  b.items = items;
  b.excluded = false;
  ++b.count;
  return std::nullopt;
}

std::vector<Item> read() {
  if (auto s = system::current()) return s->read(false);
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  return b.items;
}

std::vector<std::vector<std::pair<Form, std::size_t>>> lengths() {
  if (auto s = system::current()) {
    // Another owner's sizes are known only once transferred; the board keeps that read for
    // the `read` that follows.
    std::vector<std::vector<std::pair<Form, std::size_t>>> out;
    for (const Item& item : s->read(false)) {
      auto& row = out.emplace_back();
      for (const Entry& e : item.entries) row.emplace_back(e.form, e.data.size());
    }
    return out;
  }
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  std::vector<std::vector<std::pair<Form, std::size_t>>> out;
  for (const Item& item : b.items) {
    auto& row = out.emplace_back();
    for (const Entry& e : item.entries) row.emplace_back(e.form, e.data.size());
  }
  return out;
}

std::int64_t change_count() {
  if (auto s = system::current()) return s->change_count();
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  return b.count;
}

bool excluded_from_history() {
  if (auto s = system::current()) return s->excluded();
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  return b.excluded;
}

void external_write(const std::vector<Item>& items) {
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  b.items = items;
  b.excluded = false;
  ++b.count;
}

void refuse_form(std::optional<Form> form) {
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  b.refused = form;
}

void fail_open(bool fail) {
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  b.fail_open = fail;
}

void reset_for_tests() {
  auto& b = pb_board();
  const std::lock_guard lock(b.mutex);
  b.items.clear();
  b.count = 0;
  b.excluded = false;
  b.refused.reset();
  b.fail_open = false;
}

}  // namespace platform::pasteboard
