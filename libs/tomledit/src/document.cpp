// Map operations, typed reads and the comment-keeping removals.
#include <base/panic.hpp>
#include <tomledit/comments.hpp>

#include "access.hpp"

namespace tomledit {

using detail::Access;

// ---- Text ----

Text& Text::assign(std::string_view s) {
  // `s` may lie in this text's own storage: copy before letting go of it.
  if (s.size() <= INLINE) {
    char copy[INLINE];
    if (!s.empty()) std::memcpy(copy, s.data(), s.size());
    release();
    if (!s.empty()) std::memcpy(buf_, copy, s.size());
    size_ = static_cast<std::uint8_t>(s.size());
    state_ = SMALL;
    return *this;
  }
  char* data = new char[s.size()];
  std::memcpy(data, s.data(), s.size());
  release();
  const std::size_t size = s.size();
  std::memcpy(buf_, &data, sizeof data);
  std::memcpy(buf_ + sizeof data, &size, sizeof size);
  state_ = LARGE;
  return *this;
}

// ---- TableLike ----

Entry* TableLike::find_entry(std::string_view key) {
  for (Entry& e : entries_)
    if (e.key.name() == key) return &e;
  return nullptr;
}
const Entry* TableLike::find_entry(std::string_view key) const {
  return const_cast<TableLike*>(this)->find_entry(key);
}
bool TableLike::contains(std::string_view key) const { return find_entry(key) != nullptr; }
const Item* TableLike::get(std::string_view key) const {
  const Entry* e = find_entry(key);
  return e ? &e->item : nullptr;
}
Item* TableLike::get(std::string_view key) {
  Entry* e = find_entry(key);
  return e ? &e->item : nullptr;
}
const Key* TableLike::key(std::string_view key) const {
  const Entry* e = find_entry(key);
  return e ? &e->key : nullptr;
}
Key* TableLike::key(std::string_view key) {
  Entry* e = find_entry(key);
  return e ? &e->key : nullptr;
}

std::optional<Item> TableLike::insert(std::string_view key, Item item) {
  return insert(Key(std::string(key)), std::move(item));
}

namespace {

bool plain_spaces(const Text& s) {
  return s && !s->empty() && s->find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::optional<Item> TableLike::insert(Key key, Item item) {
  if (item.is_none()) return remove(key.name());
  if (inline_ && !item.is_value()) base::panic("tomledit: an inline table holds only values");
  if (Entry* e = find_entry(key.name())) {
    Item old = std::move(e->item);
    e->item = std::move(item);
    return old;
  }
  // In "{ a = 1 }" the space before '}' belongs to the last value; keep it last.
  if (inline_ && !entries_.empty()) {
    Value* last = entries_.back().item.as_value();
    Value* added = item.as_value();
    if (last && added && !added->decor().suffix && plain_spaces(last->decor().suffix)) {
      added->decor().suffix = std::move(last->decor().suffix);
      last->decor().suffix = std::string();
    }
  }
  entries_.push_back(Entry{std::move(key), std::move(item)});
  return std::nullopt;
}

void TableLike::set(std::string_view key, Value value) {
  if (Entry* e = find_entry(key)) {
    if (Value* old = e->item.as_value()) {
      value.decor() = old->decor();
      e->item = Item(std::move(value));
      return;
    }
  }
  insert(key, Item(std::move(value)));
}

std::optional<Item> TableLike::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key.name() != key) continue;
    Item old = std::move(it->item);
    entries_.erase(it);
    return old;
  }
  return std::nullopt;
}

// A none item here is only a placeholder until the caller assigns to it.
Item& TableLike::entry(std::string_view key) {
  if (Entry* e = find_entry(key)) return e->item;
  entries_.push_back(Entry{Key(std::string(key)), Item()});
  return entries_.back().item;
}

std::optional<std::string> TableLike::next_value_key_after(std::string_view key) const {
  bool passed = false;
  for (const Entry& e : entries_) {
    if (passed && e.item.is_value()) return e.key.name();
    if (e.key.name() == key) passed = true;
  }
  return std::nullopt;
}

Entry::Entry(Key&& k, Item&& i) : key(std::move(k)), item(std::move(i)) {}
Entry::Entry(const Key& k, const Item& i) : key(k), item(i) {}

Text& Entry::line_leading() {
  return line_path_ ? (*line_path_).front().decor().prefix : key.decor().prefix;
}
const Text& Entry::line_leading() const {
  return line_path_ ? (*line_path_).front().decor().prefix : key.decor().prefix;
}

// ---- Array, InlineTable, ArrayOfTables ----

void Array::push(Value value) {
  if (!values_.empty() && !value.decor().prefix) {
    Value& last = values_.back();
    const std::string& lead = last.decor().prefix.value_or("");
    std::size_t nl = lead.rfind('\n');
    if (nl != std::string::npos && lead.find_first_not_of(" \t", nl + 1) == std::string::npos) {
      std::size_t from = nl > 0 && lead[nl - 1] == '\r' ? nl - 1 : nl;
      value.decor().prefix = lead.substr(from);
    }
    // Spacing or the line break before ']' stays last.
    const auto& tail = last.decor().suffix;
    if (!value.decor().suffix && tail && !tail->empty() &&
        tail->find_first_not_of(" \t\r\n") == std::string::npos) {
      value.decor().suffix = std::move(last.decor().suffix);
      last.decor().suffix = std::string();
    }
  }
  values_.push_back(std::move(value));
}

void Array::append(Value value) { values_.push_back(std::move(value)); }

void Array::set(std::size_t index, Value value) {
  if (index >= values_.size()) base::panic("tomledit: array index out of range");
  value.decor() = values_[index].decor();
  values_[index] = std::move(value);
}

Value Array::remove(std::size_t index) {
  if (index >= values_.size()) base::panic("tomledit: array index out of range");
  Value v = std::move(values_[index]);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  return v;
}

void InlineTable::clear_decor() {
  for (Entry& e : entries_) {
    e.key.decor().clear();
    Access::set_line_path(e, {});
    if (Value* v = e.item.as_value()) {
      v->decor().clear();
      if (InlineTable* sub = v->as_inline_table()) sub->clear_decor();
    }
  }
}

Table& ArrayOfTables::push(Table table) {
  tables_.push_back(std::move(table));
  return tables_.back();
}

Table ArrayOfTables::remove(std::size_t index) {
  if (index >= tables_.size()) base::panic("tomledit: array of tables index out of range");
  Table t = std::move(tables_[index]);
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(index));
  return t;
}

// ---- typed reads ----

std::optional<std::string> Key::repr() const {
  if (const std::string* w = Access::written(*this)) return *w;
  return std::nullopt;
}

std::optional<std::string> Value::repr() const {
  if (written_) return *written_;
  if (parsed_ && !is_array() && !is_inline_table()) return detail::format_scalar(*this);
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_integer() const {
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;
}
std::optional<double> Value::as_float() const {
  if (auto* f = std::get_if<double>(&data_)) return *f;
  return std::nullopt;
}
std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

TableLike* Item::as_table_like() {
  if (Table* t = as_table()) return t;
  if (Value* v = as_value()) return v->as_inline_table();
  return nullptr;
}
const TableLike* Item::as_table_like() const { return const_cast<Item*>(this)->as_table_like(); }
const std::string* Item::as_string() const { return as_value() ? as_value()->as_string() : nullptr; }
std::optional<std::int64_t> Item::as_integer() const {
  return as_value() ? as_value()->as_integer() : std::nullopt;
}
std::optional<double> Item::as_float() const { return as_value() ? as_value()->as_float() : std::nullopt; }
std::optional<bool> Item::as_bool() const { return as_value() ? as_value()->as_bool() : std::nullopt; }
const Datetime* Item::as_datetime() const { return as_value() ? as_value()->as_datetime() : nullptr; }
const Array* Item::as_array() const { return as_value() ? as_value()->as_array() : nullptr; }
Array* Item::as_array() { return as_value() ? as_value()->as_array() : nullptr; }

// ---- paths ----

const Item* Document::find(std::initializer_list<std::string_view> path) const {
  return const_cast<Document*>(this)->find(path);
}

Item* Document::find(std::initializer_list<std::string_view> path) {
  TableLike* cur = &root_;
  Item* item = nullptr;
  for (std::string_view k : path) {
    if (!cur) return nullptr;
    item = cur->get(k);
    if (!item) return nullptr;
    cur = item->as_table_like();
  }
  return item;
}

void Document::set(std::initializer_list<std::string_view> path, Value value) {
  if (path.size() == 0) base::panic("tomledit: set needs a key");
  TableLike* cur = &root_;
  auto last = path.end() - 1;
  for (auto it = path.begin(); it != last; ++it) {
    Item& item = cur->entry(*it);
    if (ArrayOfTables* arr = item.as_array_of_tables(); arr && !arr->empty()) {
      cur = &(*arr)[arr->size() - 1];
      continue;
    }
    if (!item.as_table_like()) {
      if (cur->is_inline()) {
        item = Item(Value(InlineTable()));
      } else {
        Table t;
        t.set_implicit(true);  // its header shows once it holds a value
        item = Item(std::move(t));
      }
    }
    cur = item.as_table_like();
  }
  if (cur != &root_ && !cur->is_inline()) static_cast<Table*>(cur)->set_implicit(false);
  cur->set(*last, std::move(value));
}

std::optional<Item> Document::remove(std::initializer_list<std::string_view> path) {
  if (path.size() == 0) return std::nullopt;
  TableLike* cur = &root_;
  auto last = path.end() - 1;
  for (auto it = path.begin(); it != last; ++it) {
    Item* item = cur->get(*it);
    cur = item ? item->as_table_like() : nullptr;
    if (!cur) return std::nullopt;
  }
  return cur->remove(*last);
}

// ---- tables in document order ----

namespace {

template <typename Visit>
void each_table(Table& t, const Visit& visit) {
  for (Entry& e : t.entries()) {
    if (Table* sub = e.item.as_table()) {
      if (!sub->implicit()) visit(*sub);
      each_table(*sub, visit);
    } else if (ArrayOfTables* arr = e.item.as_array_of_tables()) {
      for (Table& el : *arr) {
        visit(el);
        each_table(el, visit);
      }
    }
  }
}

}  // namespace

Table* Document::next_table_after(std::optional<std::int64_t> position) {
  Table* best = nullptr;
  each_table(root_, [&](Table& t) {
    auto p = t.position();
    if (!p || (position && *p <= *position)) return;
    if (!best || *p < *best->position()) best = &t;
  });
  return best;
}

Table* Document::table_at_position(std::int64_t position) {
  Table* found = nullptr;
  each_table(root_, [&](Table& t) {
    if (!found && t.position() == position) found = &t;
  });
  return found;
}

// ---- comment-keeping removal ----

namespace {

// A block that found no place inside its table goes before the next table header, else to
// the end of the document. The root counts as standing before every header.
void place_after_table(Document& doc, const Table& table, bool is_root, const std::string& block) {
  std::optional<std::int64_t> after = is_root ? std::nullopt : table.position();
  Table* next = (is_root || after) ? doc.next_table_after(after) : nullptr;
  if (next) {
    prepend_comment(next->decor().prefix, block);
  } else {
    doc.set_trailing(join_comment_trailing(block, doc.trailing()));
  }
}

void place_before_key_or_table(Document& doc, const std::optional<std::string>& next_key,
                               const std::string& block) {
  if (next_key) {
    if (Entry* e = doc.root().find_entry(*next_key)) {
      prepend_comment(e->line_leading(), block);
      return;
    }
  }
  place_after_table(doc, doc.root(), true, block);
}

}  // namespace

bool Document::remove_key(std::initializer_list<std::string_view> table_path, std::string_view key) {
  TableLike* owner = &root_;
  for (std::string_view k : table_path) {
    Item* item = owner->get(k);
    owner = item ? item->as_table_like() : nullptr;
    if (!owner) return false;
  }
  Entry* e = owner->find_entry(key);
  if (!e) return false;
  if (owner->is_inline()) {
    owner->remove(key);
    return true;
  }
  Table& table = static_cast<Table&>(*owner);
  std::optional<std::string> block = detached_comments(e->line_leading().value_or(""));
  std::optional<std::string> next = block ? table.next_value_key_after(key) : std::nullopt;
  table.remove(key);
  if (!block) return true;
  if (next) {
    if (Entry* n = table.find_entry(*next)) {
      prepend_comment(n->line_leading(), *block);
      return true;
    }
  }
  place_after_table(*this, table, &table == &root_, *block);
  return true;
}

bool Document::remove_entry(std::string_view name, std::size_t index) {
  Entry* entry = root_.find_entry(name);
  if (!entry) return false;
  if (ArrayOfTables* arr = entry->item.as_array_of_tables()) {
    if (index >= arr->size()) return false;
    Table& el = (*arr)[index];
    std::optional<std::string> block = detached_comments(el.decor().prefix.value_or(""));
    std::optional<std::int64_t> position = el.position();
    arr->remove(index);
    if (arr->empty()) root_.remove(name);
    if (!block) return true;
    if (position) {
      if (Table* next = next_table_after(position)) {
        prepend_comment(next->decor().prefix, *block);
        return true;
      }
    }
    Item* still = root_.get(name);
    ArrayOfTables* rest = still ? still->as_array_of_tables() : nullptr;
    if (rest && index < rest->size()) {
      prepend_comment((*rest)[index].decor().prefix, *block);
    } else {
      trailing_ = join_comment_trailing(*block, trailing_);
    }
    return true;
  }
  Array* arr = entry->item.as_array();
  if (!arr || index >= arr->size()) return false;
  std::optional<std::string> block = detached_comments((*arr)[index].decor().prefix.value_or(""));
  arr->remove(index);
  if (!arr->empty()) {
    if (!block) return true;
    if (index < arr->size()) {
      prepend_comment((*arr)[index].decor().prefix, *block);
    } else {
      arr->set_trailing(join_comment_trailing(*block, arr->trailing().value_or("")));
    }
    return true;
  }
  // The array is empty: the key goes, and every comment around it moves on.
  std::optional<std::string> tail;
  std::string closing = trim_trailing_blank_lines(arr->trailing().value_or(""));
  if (!closing.empty() && closing.find('#') != std::string::npos) {
    if (!closing.ends_with('\n')) closing += '\n';
    tail = std::move(closing);
  }
  std::optional<std::string> combined =
      block && tail ? std::optional(join_comment_trailing(*block, *tail)) : block ? block : tail;
  std::optional<std::string> key_comment = detached_comments(entry->line_leading().value_or(""));
  std::optional<std::string> next = root_.next_value_key_after(name);
  root_.remove(name);
  std::optional<std::string> final_block = key_comment && combined
                                               ? std::optional(join_comment_prefix(*key_comment, *combined))
                                           : key_comment ? key_comment
                                                         : combined;
  if (final_block) place_before_key_or_table(*this, next, *final_block);
  return true;
}

}  // namespace tomledit
