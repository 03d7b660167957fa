#pragma once
// A strict JSON reader for single journal lines: one value per text, duplicate keys
// refused, nesting bounded, strings kept as views into the line where no escape
// needs decoding. One Scanner is reused across lines, so steady reading allocates
// only for the records it builds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::journal::scan {

enum class Type : std::uint8_t { Null, Bool, UInt, NegInt, Float, String, Array, Object };

inline constexpr std::uint32_t NONE = 0xffffffffu;
// Deeper nesting than any journal line has fails the line instead of the stack.
inline constexpr int MAX_DEPTH = 128;

struct StrRef {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool decoded = false;  // in the scratch buffer rather than the line
};

struct Value {
  Type type = Type::Null;
  bool truth = false;          // Bool
  std::uint64_t magnitude = 0;  // UInt, NegInt (the absolute value)
  StrRef text;                 // String
  std::uint32_t first = 0;     // Array, Object: first entry
  std::uint32_t count = 0;     // Array, Object: number of entries
};

struct Entry {
  StrRef key;  // objects only
  std::uint32_t value = 0;
};

class Scanner {
 public:
  // Parses `text` as exactly one JSON value with optional blanks around it; the root's
  // index, or NONE. Views stay valid until the next parse.
  std::uint32_t parse(std::string_view text);

  const Value& value(std::uint32_t index) const { return values_[index]; }
  const Entry& entry(const Value& container, std::uint32_t i) const { return entries_[container.first + i]; }
  std::string_view view(StrRef s) const {
    return s.decoded ? std::string_view(scratch_).substr(s.offset, s.length) : text_.substr(s.offset, s.length);
  }

 private:
  bool value_at(int depth, std::uint32_t& out);
  bool string_at(StrRef& out);
  bool number_at(Value& out);
  bool literal(std::string_view word);
  void blanks();
  bool unique_keys(std::size_t start) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Value> values_;
  std::vector<Entry> entries_;
  std::vector<Entry> stack_;
  std::string scratch_;
};

// The whole text is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text);
// Nothing but Unicode white space (an undecodable byte is not white space).
bool is_blank(std::string_view text);

}  // namespace velloran::journal::scan
