#pragma once
// Reach into the records' private parts from the parser and the printer.
#include <tomledit/document.hpp>

namespace tomledit::detail {

struct Access {
  static std::optional<std::string>& repr(Key& k) { return k.repr_; }
  static void set_name(Key& k, std::string name) { k.name_ = std::move(name); }
  static std::string& name(Key& k) { return k.name_; }
  static std::optional<std::string>& repr(Value& v) { return v.repr_; }
  static const auto& data(const Value& v) { return v.data_; }
  static std::vector<Value>& values(Array& a) { return a.values_; }
  static std::vector<Key>& header_keys(Table& t) { return t.header_keys_; }
  static const std::vector<Key>& header_keys(const Table& t) { return t.header_keys_; }
  static std::optional<std::string>& eol(Table& t) { return t.eol_; }
  static const std::optional<std::string>& eol(const Table& t) { return t.eol_; }
  static bool& defined(Table& t) { return t.defined_; }
  static std::vector<Key>& line_path(Entry& e) { return e.line_path_; }
  static const std::vector<Key>& line_path(const Entry& e) { return e.line_path_; }
  static std::optional<std::string>& eol(Entry& e) { return e.eol_; }
  static const std::optional<std::string>& eol(const Entry& e) { return e.eol_; }
  static std::uint64_t& seq(Entry& e) { return e.seq_; }
  static std::uint64_t seq(const Entry& e) { return e.seq_; }
  static std::string& newline(Document& d) { return d.newline_; }
  static bool& byte_order_mark(Document& d) { return d.byte_order_mark_; }
  static std::size_t& parsed_size(Document& d) { return d.parsed_size_; }
  static std::size_t parsed_size(const Document& d) { return d.parsed_size_; }
};

// The UTF-8 byte-order mark a document may start with.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Printing of scalars made by the program.
std::string format_scalar(const Value& v);

}  // namespace tomledit::detail
