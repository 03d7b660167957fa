#pragma once
// A TOML document that keeps its text: every comment, blank line and space of the parsed
// input is held as decoration beside the values, so printing an untouched document gives
// the input back byte for byte, and an edit changes only the text it touches.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tomledit {

namespace detail {
struct Access;

// Holds a part on the heap and copies it deeply. Keeps large or rare parts out of the
// records a document holds one of per line, so that a parsed tree stays compact.
template <typename T>
class Box {
 public:
  Box() = default;  // empty
  explicit Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  explicit Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// The line end written after a key-value or header line; `Default` for lines the program
// made, `None` for the last line of a text without a final line end.
enum class LineEnd : std::uint8_t { Default, None, Lf, CrLf };
}  // namespace detail

// A decoration part: absent, or a text. Texts of up to 22 bytes (the spacing around keys
// and values, most end-of-line comments) are held in place, so a parsed document stays
// compact and does not allocate for them.
class Text {
 public:
  Text() = default;
  Text(std::nullopt_t) {}
  Text(std::string_view s) { assign(s); }
  Text(const std::string& s) { assign(s); }
  Text(const char* s) { assign(s); }
  Text(const Text& o) {
    if (o.has_value()) assign(o.view());
  }
  Text(Text&& o) noexcept { take(o); }
  Text& operator=(const Text& o) {
    if (this == &o) return *this;
    if (o.has_value()) return assign(o.view());
    reset();
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  Text& operator=(std::string_view s) { return assign(s); }
  Text& operator=(const std::string& s) { return assign(s); }
  Text& operator=(const char* s) { return assign(s); }
  Text& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~Text() { release(); }

  bool has_value() const { return state_ != ABSENT; }
  explicit operator bool() const { return has_value(); }
  void reset() { release(); }
  // The text; empty when absent.
  std::string_view view() const {
    if (state_ == SMALL) return {buf_, size_};
    if (state_ == ABSENT) return {};
    const char* data;
    std::size_t size;
    std::memcpy(&data, buf_, sizeof data);
    std::memcpy(&size, buf_ + sizeof data, sizeof size);
    return {data, size};
  }
  std::string_view operator*() const { return view(); }
  struct Arrow {
    std::string_view text;
    const std::string_view* operator->() const { return &text; }
  };
  Arrow operator->() const { return {view()}; }
  std::string value_or(std::string_view fallback) const { return std::string(has_value() ? view() : fallback); }

  bool operator==(const Text& o) const { return has_value() == o.has_value() && view() == o.view(); }
  bool operator==(std::string_view s) const { return has_value() && view() == s; }
  bool operator==(const std::string& s) const { return has_value() && view() == s; }
  bool operator==(const char* s) const { return has_value() && view() == s; }
  bool operator==(std::nullopt_t) const { return !has_value(); }

 private:
  static constexpr std::size_t INLINE = 22;
  enum : std::uint8_t { ABSENT, SMALL, LARGE };
  Text& assign(std::string_view s);
  void release() {
    if (state_ == LARGE) delete[] view().data();
    state_ = ABSENT;
  }
  void take(Text& o) {
    std::memcpy(buf_, o.buf_, INLINE);
    size_ = o.size_;
    state_ = o.state_;
    o.state_ = ABSENT;
  }
  alignas(8) char buf_[INLINE]{};  // the text, or its heap pointer and size; zeroed, since moves copy it whole
  std::uint8_t size_ = 0;
  std::uint8_t state_ = ABSENT;
};

// The text around an item. An absent part takes the default formatting when printed;
// an empty part prints nothing.
struct Decor {
  Text prefix;
  Text suffix;

  void clear() {
    prefix.reset();
    suffix.reset();
  }
  bool operator==(const Decor&) const = default;
};

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Date&) const = default;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  bool operator==(const Time&) const = default;
};

// Offset date-time, local date-time, local date or local time, by which parts are present.
struct Datetime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<int> offset_minutes;  // only with both date and time
  bool operator==(const Datetime&) const = default;
};

// One key segment: its unescaped name, the text it was written as, and its decoration.
// In a key-value line the prefix holds the lines above it and the indentation; the
// suffix holds the space before '=' or '.'.
class Key {
 public:
  Key() = default;
  explicit Key(std::string name) : name_(std::move(name)) {}
  explicit Key(const char* name) : name_(name) {}

  const std::string& name() const { return name_; }
  Decor& decor() { return decor_; }
  const Decor& decor() const { return decor_; }
  // The key as written in the source; absent for keys made by the program.
  std::optional<std::string> repr() const;

 private:
  friend struct detail::Access;
  std::string name_;
  // A quoted key's text; a bare key was written as its name.
  detail::Box<std::string> quoted_;
  Decor decor_;
  bool parsed_ = false;
};

class Item;
struct Entry;
class Value;

// The map shared by standard and inline tables: ordered entries, unique names.
class TableLike {
 public:
  std::size_t size() const;
  bool empty() const;
  bool is_inline() const { return inline_; }
  bool contains(std::string_view key) const;
  const Item* get(std::string_view key) const;
  Item* get(std::string_view key);
  const Key* key(std::string_view key) const;
  Key* key(std::string_view key);
  // Replaces the item of an existing key in place (key, its decoration and place stay) and
  // gives back the old item; else appends. Inserting a none item removes the key.
  // Programming error: a table or array of tables into an inline table.
  std::optional<Item> insert(std::string_view key, Item item);
  std::optional<Item> insert(Key key, Item item);
  // Sets a value: when the key already holds a value the new one takes over its decoration
  // (an end-of-line comment stays); otherwise like insert.
  void set(std::string_view key, Value value);
  std::optional<Item> remove(std::string_view key);
  // The existing item, or a none item appended under that key (filled by assignment).
  Item& entry(std::string_view key);
  // The first entry after `key` that holds a value (tables and arrays of tables skipped).
  std::optional<std::string> next_value_key_after(std::string_view key) const;

  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }
  Entry* find_entry(std::string_view key);
  const Entry* find_entry(std::string_view key) const;

 protected:
  explicit TableLike(bool is_inline);
  std::vector<Entry> entries_;
  bool inline_ = false;
};

// A bracketed list of values; `trailing` is the text after the last element (and after a
// trailing comma) before ']'.
class Array {
 public:
  std::size_t size() const;
  bool empty() const;
  Value& operator[](std::size_t i);
  const Value& operator[](std::size_t i) const;
  std::vector<Value>& values() { return values_; }
  const std::vector<Value>& values() const { return values_; }
  std::vector<Value>::iterator begin();
  std::vector<Value>::iterator end();
  std::vector<Value>::const_iterator begin() const;
  std::vector<Value>::const_iterator end() const;

  // Appends a value. A value without a prefix of its own follows the layout of the list: on
  // its own line with the last element's indentation when the list is written one element
  // per line; when the last element ends in plain spaces ("[ 1, 2 ]") they move to the new
  // one so the closing bracket keeps its spacing.
  void push(Value value);
  // Appends with the value's decoration exactly as it is.
  void append(Value value);
  // Replaces an element; the new value takes over the old one's decoration.
  void set(std::size_t index, Value value);
  Value remove(std::size_t index);

  const std::optional<std::string>& trailing() const { return trailing_; }
  void set_trailing(std::optional<std::string> text) { trailing_ = std::move(text); }
  bool trailing_comma() const { return trailing_comma_; }
  void set_trailing_comma(bool on) { trailing_comma_ = on; }

 private:
  friend struct detail::Access;
  std::vector<Value> values_;
  std::optional<std::string> trailing_;
  bool trailing_comma_ = false;
};

// A table written in braces on one line. `dotted` marks one made by a dotted key inside
// another inline table ("{ a.b = 1 }").
class InlineTable : public TableLike {
 public:
  InlineTable();
  bool dotted() const { return dotted_; }
  void set_dotted(bool on) { dotted_ = on; }
  // The text between the braces of an empty table.
  const std::optional<std::string>& trailing() const { return trailing_; }
  void set_trailing(std::optional<std::string> text) { trailing_ = std::move(text); }
  // Forgets the spacing of every key and value so the default "{ a = 1, b = 2 }" applies.
  void clear_decor();

 private:
  friend struct detail::Access;
  bool dotted_ = false;
  std::optional<std::string> trailing_;
};

enum class ValueKind { String, Integer, Float, Boolean, Datetime, Array, InlineTable };

// A value with its decoration: prefix is the text between '=', '[' or ',' and the value,
// suffix the text after it (spaces and an end-of-line comment).
class Value {
 public:
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(std::int64_t i);
  Value(int i);
  Value(double f);
  Value(bool b);
  Value(Datetime d);
  Value(Array a);
  Value(InlineTable t);

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  bool is_string() const { return kind() == ValueKind::String; }
  bool is_array() const { return kind() == ValueKind::Array; }
  bool is_inline_table() const { return kind() == ValueKind::InlineTable; }

  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;  // integers are not read as floats
  std::optional<bool> as_bool() const;
  const Datetime* as_datetime() const {
    auto* b = std::get_if<detail::Box<Datetime>>(&data_);
    return b ? b->get() : nullptr;
  }
  Array* as_array() {
    auto* b = std::get_if<detail::Box<Array>>(&data_);
    return b ? b->get() : nullptr;
  }
  const Array* as_array() const { return const_cast<Value*>(this)->as_array(); }
  InlineTable* as_inline_table() {
    auto* b = std::get_if<detail::Box<InlineTable>>(&data_);
    return b ? b->get() : nullptr;
  }
  const InlineTable* as_inline_table() const { return const_cast<Value*>(this)->as_inline_table(); }

  Decor& decor() { return decor_; }
  const Decor& decor() const { return decor_; }
  // The scalar as written in the source; absent for values made by the program.
  std::optional<std::string> repr() const;

 private:
  friend struct detail::Access;
  std::variant<std::string, std::int64_t, double, bool, detail::Box<Datetime>, detail::Box<Array>,
               detail::Box<InlineTable>>
      data_;
  Decor decor_;
  // The source text of a scalar whose default printing would differ from it; a parsed
  // scalar without one was written just as it prints.
  detail::Box<std::string> written_;
  bool parsed_ = false;
};

// A table with a header ("[a.b]"), or the root, or one made by dotted keys ("a.b = 1").
// Its decoration is the header's: prefix the lines above the header line, suffix the text
// after the closing bracket. `position` is the rank of its header in the parsed text;
// tables print in ascending position, one without a position behind the table before it.
class Table : public TableLike {
 public:
  Table();
  Decor& decor() { return decor_; }
  const Decor& decor() const { return decor_; }
  // An implicit table writes no header while it holds no values of its own.
  bool implicit() const { return implicit_; }
  void set_implicit(bool on) { implicit_ = on; }
  bool dotted() const { return dotted_; }
  void set_dotted(bool on) { dotted_ = on; }
  std::optional<std::int64_t> position() const { return position_; }
  void set_position(std::optional<std::int64_t> p) { position_ = p; }

 private:
  friend struct detail::Access;
  Decor decor_;
  bool implicit_ = false;
  bool dotted_ = false;
  std::optional<std::int64_t> position_;
  std::vector<Key> header_keys_;                        // the header's segments as written
  detail::LineEnd eol_ = detail::LineEnd::Default;     // line end of the header line
  bool defined_ = false;                                // parsing only: header seen or made by dotted keys
};

// "[[name]]" tables: one table per header.
class ArrayOfTables {
 public:
  std::size_t size() const { return tables_.size(); }
  bool empty() const { return tables_.empty(); }
  Table& operator[](std::size_t i) { return tables_[i]; }
  const Table& operator[](std::size_t i) const { return tables_[i]; }
  Table& push(Table table);
  Table& push();  // an empty table
  Table remove(std::size_t index);
  auto begin() { return tables_.begin(); }
  auto end() { return tables_.end(); }
  auto begin() const { return tables_.begin(); }
  auto end() const { return tables_.end(); }

 private:
  std::vector<Table> tables_;
};

enum class ItemKind { None, Value, Table, ArrayOfTables };

// What a key holds.
class Item {
 public:
  Item() = default;
  // Taken by reference: items are large, and a parse builds one per line.
  Item(Value&& v);
  Item(const Value& v);
  Item(Table&& t);
  Item(const Table& t);
  Item(ArrayOfTables&& a);
  Item(const ArrayOfTables& a);

  ItemKind kind() const { return static_cast<ItemKind>(data_.index()); }
  bool is_none() const { return kind() == ItemKind::None; }
  bool is_value() const { return kind() == ItemKind::Value; }
  bool is_table() const { return kind() == ItemKind::Table; }
  bool is_array_of_tables() const { return kind() == ItemKind::ArrayOfTables; }

  Value* as_value() { return std::get_if<Value>(&data_); }
  const Value* as_value() const { return std::get_if<Value>(&data_); }
  Table* as_table() {
    auto* b = std::get_if<detail::Box<Table>>(&data_);
    return b ? b->get() : nullptr;
  }
  const Table* as_table() const { return const_cast<Item*>(this)->as_table(); }
  ArrayOfTables* as_array_of_tables() { return std::get_if<ArrayOfTables>(&data_); }
  const ArrayOfTables* as_array_of_tables() const { return std::get_if<ArrayOfTables>(&data_); }
  // A standard or an inline table.
  TableLike* as_table_like();
  const TableLike* as_table_like() const;

  // Typed reads of a value item; none for any other kind.
  const std::string* as_string() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  const Datetime* as_datetime() const;
  const Array* as_array() const;
  Array* as_array();

 private:
  // A table is kept apart: there are few of them, and values make up most entries.
  std::variant<std::monostate, Value, detail::Box<Table>, ArrayOfTables> data_;
};

struct Entry {
  Entry(Key&& k, Item&& i);
  Entry(const Key& k, const Item& i);
  Key key;
  Item item;

  // The decoration part that holds the lines above this entry's line: the key's prefix, or
  // for a dotted key written in the source the prefix of its first segment.
  Text& line_leading();
  const Text& line_leading() const;

 private:
  friend struct detail::Access;
  friend class TableLike;
  detail::Box<std::vector<Key>> line_path_;         // dotted segments before the key, as written; never empty
  std::uint32_t seq_ = 0;                           // rank of the line in the parsed text, 0 for new
  detail::LineEnd eol_ = detail::LineEnd::Default;  // line end of a key-value line
};

// How deep arrays, inline tables and dotted keys may nest, and how many parts a key may
// have; a deeper document is refused like any other syntax error.
inline constexpr std::size_t MAX_NESTING = 256;

struct ParseError {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  std::string reason;
  // "invalid TOML at line 3, column 7: expected '='"
  std::string message() const;
};

// Bodies that need `Value` and `Entry` complete.
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(std::int64_t i) : data_(i) {}
inline Value::Value(int i) : data_(std::int64_t{i}) {}
inline Value::Value(double f) : data_(f) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(Datetime d) : data_(detail::Box<Datetime>(d)) {}
inline Value::Value(Array a) : data_(detail::Box<Array>(std::move(a))) {}
inline Value::Value(InlineTable t) : data_(detail::Box<InlineTable>(std::move(t))) {}
inline Item::Item(Value&& v) : data_(std::move(v)) {}
inline Item::Item(const Value& v) : data_(v) {}
inline Item::Item(Table&& t) : data_(detail::Box<Table>(std::move(t))) {}
inline Item::Item(const Table& t) : data_(detail::Box<Table>(t)) {}
inline Item::Item(ArrayOfTables&& a) : data_(std::move(a)) {}
inline Item::Item(const ArrayOfTables& a) : data_(a) {}
inline TableLike::TableLike(bool is_inline) : inline_(is_inline) {}
inline std::size_t TableLike::size() const { return entries_.size(); }
inline bool TableLike::empty() const { return entries_.empty(); }
inline InlineTable::InlineTable() : TableLike(true) {}
inline Table::Table() : TableLike(false) {}
inline Table& ArrayOfTables::push() { return push(Table{}); }
inline std::size_t Array::size() const { return values_.size(); }
inline bool Array::empty() const { return values_.empty(); }
inline Value& Array::operator[](std::size_t i) { return values_[i]; }
inline const Value& Array::operator[](std::size_t i) const { return values_[i]; }
inline std::vector<Value>::iterator Array::begin() { return values_.begin(); }
inline std::vector<Value>::iterator Array::end() { return values_.end(); }
inline std::vector<Value>::const_iterator Array::begin() const { return values_.begin(); }
inline std::vector<Value>::const_iterator Array::end() const { return values_.end(); }

// A parsed document: the root table and the text after the last item.
class Document {
 public:
  Document() = default;
  static std::expected<Document, ParseError> parse(std::string_view text);

  Table& root() { return root_; }
  const Table& root() const { return root_; }
  const std::string& trailing() const { return trailing_; }
  void set_trailing(std::string text) { trailing_ = std::move(text); }
  // "\r\n" when the parsed text used it first, else "\n"; used for lines the program adds.
  const std::string& newline() const { return newline_; }
  // The parsed text began with a UTF-8 byte-order mark; printing puts it back.
  bool byte_order_mark() const { return byte_order_mark_; }

  std::string to_string() const;

  // The item at a path of keys through standard and inline tables.
  const Item* find(std::initializer_list<std::string_view> path) const;
  Item* find(std::initializer_list<std::string_view> path);
  // Sets the value at a path, creating missing tables ("[a.b]" for set({"a","b","c"}, ..));
  // an existing value keeps its decoration. A path through a value that is not a table
  // replaces it by a table. Programming error: an empty path.
  void set(std::initializer_list<std::string_view> path, Value value);
  // Removes the item at a path, with no care for comments.
  std::optional<Item> remove(std::initializer_list<std::string_view> path);

  // Tables in document order: the first positioned table after `position` (or the first
  // of all when absent), searched through every table and array-of-tables element.
  Table* next_table_after(std::optional<std::int64_t> position);
  Table* table_at_position(std::int64_t position);

  // Removal that keeps comments: lines directly above an item go with it; comment lines
  // separated from it by a blank line move to what now follows (the next plain key of the
  // same table, the next table header, the next element, the array's closing text, or the
  // end of the document). Missing tables, keys or elements change nothing; each returns
  // whether something was removed.
  bool remove_key(std::initializer_list<std::string_view> table_path, std::string_view key);
  // One element of a top-level array of tables or inline array; the key goes when the
  // array becomes empty.
  bool remove_entry(std::string_view name, std::size_t index);

 private:
  friend struct detail::Access;
  Table root_;
  std::string trailing_;
  std::string newline_ = "\n";
  bool byte_order_mark_ = false;
  std::size_t parsed_size_ = 0;  // what printing reserves
};

// Writes a string as a TOML basic string ("..." with escapes); invalid UTF-8 becomes U+FFFD.
std::string quote_string(std::string_view text);
// A key segment: bare when it can be, else quoted.
std::string format_key(std::string_view name);

}  // namespace tomledit
