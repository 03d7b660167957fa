#pragma once
// Reach into the records' private parts from the parser and the printer.
#include <tomledit/document.hpp>

namespace tomledit::detail {

struct Access {
  static std::string& name(Key& k) { return k.name_; }
  // Marks a key as parsed from `text`; only a text other than the name is stored.
  static void set_written(Key& k, std::string_view text) {
    k.parsed_ = true;
    if (text != k.name_) k.quoted_ = Box<std::string>(std::string(text));
  }
  // The key as written, or null for a key made by the program.
  static const std::string* written(const Key& k) {
    if (!k.parsed_) return nullptr;
    return k.quoted_ ? k.quoted_.get() : &k.name_;
  }
  // Marks a scalar as parsed; `text` is kept unless the scalar prints as it was written.
  static void set_written(Value& v, std::string_view text, bool prints_as_written) {
    v.parsed_ = true;
    if (!prints_as_written) v.written_ = Box<std::string>(std::string(text));
  }
  static const std::string* written(const Value& v) { return v.written_.get(); }
  static const auto& data(const Value& v) { return v.data_; }
  static std::vector<Value>& values(Array& a) { return a.values_; }
  static std::vector<Key>& header_keys(Table& t) { return t.header_keys_; }
  static const std::vector<Key>& header_keys(const Table& t) { return t.header_keys_; }
  static LineEnd& eol(Table& t) { return t.eol_; }
  static LineEnd eol(const Table& t) { return t.eol_; }
  static bool& defined(Table& t) { return t.defined_; }
  static const std::vector<Key>& line_path(const Entry& e) {
    static const std::vector<Key> none;
    return e.line_path_ ? *e.line_path_ : none;
  }
  static void set_line_path(Entry& e, std::vector<Key>&& path) {
    e.line_path_ = path.empty() ? Box<std::vector<Key>>() : Box<std::vector<Key>>(std::move(path));
  }
  static LineEnd& eol(Entry& e) { return e.eol_; }
  static LineEnd eol(const Entry& e) { return e.eol_; }
  static std::uint32_t& seq(Entry& e) { return e.seq_; }
  static std::uint32_t seq(const Entry& e) { return e.seq_; }
  static std::string& newline(Document& d) { return d.newline_; }
  static bool& byte_order_mark(Document& d) { return d.byte_order_mark_; }
  static std::size_t& parsed_size(Document& d) { return d.parsed_size_; }
  static std::size_t parsed_size(const Document& d) { return d.parsed_size_; }
};

// The UTF-8 byte-order mark a document may start with.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Printing of scalars made by the program (and of parsed ones written the same way).
std::string format_scalar(const Value& v);
void append_scalar(std::string& out, const Value& v);

}  // namespace tomledit::detail
