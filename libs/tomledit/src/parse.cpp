// Parser: TOML 1.0 text into the document tree, every byte kept in some decoration.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "access.hpp"

namespace tomledit {
namespace {

using detail::Access;

// Thrown inside this file only; parse() turns it into a ParseError.
struct Failure {
  std::size_t at;
  std::string reason;
};

bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Offset of the first byte that breaks UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Most text is ASCII: eight bytes at a time while no high bit is set.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (i + n >= s.size()) return i;
    for (std::size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += n + 1;
  }
  return std::string_view::npos;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Digits of a base with single underscores between them.
bool digits_ok(std::string_view d, int base) {
  if (d.empty()) return false;
  auto ok = [base](char c) {
    if (base == 16) return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c < static_cast<char>('0' + base);
  };
  if (!ok(d.front()) || !ok(d.back())) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == '_') {
      if (!ok(d[i + 1])) return false;
    } else if (!ok(d[i])) {
      return false;
    }
  }
  return true;
}

std::string without_underscores(std::string_view d) {
  std::string out;
  for (char c : d)
    if (c != '_') out += c;
  return out;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in(int y, int m) {
  static constexpr int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : D[m - 1];
}

std::string backquoted(std::string_view name) { return fmt::format("`{}`", name); }

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Document run() {
    if (auto bad = invalid_utf8_at(s_); bad != std::string_view::npos) fail("invalid UTF-8", bad);
    Access::parsed_size(doc_) = s_.size();
    if (s_.starts_with(detail::BYTE_ORDER_MARK)) {
      Access::byte_order_mark(doc_) = true;
      p_ = detail::BYTE_ORDER_MARK.size();
    }
    if (auto nl = s_.find('\n'); nl != std::string_view::npos && nl > 0 && s_[nl - 1] == '\r')
      Access::newline(doc_) = "\r\n";
    current_ = &doc_.root();
    Access::defined(doc_.root()) = true;
    doc_.root().entries().reserve(root_capacity());
    // The blank and comment lines above the next item: one run of the source.
    std::size_t pending_at = p_;
    while (true) {
      take_ws();
      if (eof()) break;
      char c = peek();
      if (c == '#') {
        take_comment();
        if (!eof()) expect_newline("expected a newline after the comment");
        continue;
      }
      if (c == '\n' || c == '\r') {
        expect_newline("expected a newline");
        continue;
      }
      const std::string_view pending = s_.substr(pending_at, p_ - pending_at);
      if (c == '[') {
        parse_header(pending);
      } else {
        parse_keyval_line(pending);
      }
      pending_at = p_;
    }
    doc_.set_trailing(std::string(s_.substr(pending_at, p_ - pending_at)));
    return std::move(doc_);
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
  std::uint32_t seq_ = 0;  // a text of 2^32 lines would not fit in memory as a tree
  std::int64_t position_ = 0;
  Document doc_;
  Table* current_ = nullptr;

  // Where each of the root's entries stands: a file of many tables would otherwise search
  // all of them at every header. The root never moves while the text is read, its entries
  // are only appended, and nothing else holds as many. Open addressing over entry indices
  // (plus one; zero is a free slot), so the names are not copied.
  std::vector<std::uint32_t> root_slots_;

  static std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  Entry* find_entry(TableLike& t, std::string_view name) {
    if (&t != &doc_.root()) return t.find_entry(name);
    if (root_slots_.empty()) return nullptr;
    const std::size_t mask = root_slots_.size() - 1;
    for (std::size_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = root_slots_[i];
      if (slot == 0) return nullptr;
      Entry& e = t.entries()[slot - 1];
      if (e.key.name() == name) return &e;
    }
  }

  void index_root_entry(std::size_t index) {
    auto& entries = doc_.root().entries();
    if (2 * entries.size() > root_slots_.size()) {
      // Kept at most half full; rebuilt from the entries when it grows.
      root_slots_.assign(std::bit_ceil(std::max<std::size_t>(64, 4 * entries.size())), 0);
      for (std::size_t k = 0; k < entries.size(); ++k) place_root_slot(entries[k].key.name(), k);
      return;
    }
    place_root_slot(entries[index].key.name(), index);
  }

  void place_root_slot(std::string_view name, std::size_t index) {
    const std::size_t mask = root_slots_.size() - 1;
    std::size_t i = name_hash(name) & mask;
    while (root_slots_[i] != 0) i = (i + 1) & mask;
    root_slots_[i] = static_cast<std::uint32_t>(index + 1);
  }

  // Room for the entries of a table whose header ends at `p_`: the lines up to the next
  // header that may start a key (an upper bound, for values written over several lines),
  // capped so a long array cannot make it large.
  std::size_t body_lines() const {
    std::size_t n = 0;
    std::size_t at = p_;
    while (at < s_.size() && n < 64) {
      std::size_t first = at;
      while (first < s_.size() && (s_[first] == ' ' || s_[first] == '\t')) ++first;
      if (first < s_.size()) {
        const char c = s_[first];
        if (c == '[') break;
        if (c != '#' && c != '\n' && c != '\r') ++n;
      }
      const void* nl = std::memchr(s_.data() + first, '\n', s_.size() - std::min(first, s_.size()));
      if (!nl) break;
      at = static_cast<std::size_t>(static_cast<const char*>(nl) - s_.data()) + 1;
    }
    return n;
  }

  // Builds the entry in place: entries are large, and each move of one costs.
  Entry& append(TableLike& t, Key&& key, Item&& item, std::uint32_t seq) {
    auto& entries = t.entries();
    // A table seldom holds just one or two keys: skip the smallest regrowths.
    if (entries.size() == entries.capacity()) entries.reserve(std::max<std::size_t>(2, 2 * entries.capacity()));
    Entry& e = entries.emplace_back(std::move(key), std::move(item));
    Access::seq(e) = seq;
    if (&t == &doc_.root()) index_root_entry(t.entries().size() - 1);
    return e;
  }

  // Room for the root's entries, from the lines that open a standard table: a file of many
  // tables would otherwise move every entry of the root at each regrowth. Tables below one
  // another share a root entry, so this is an upper bound, and it is capped.
  std::size_t root_capacity() const {
    std::size_t headers = 0;
    for (std::size_t at = s_.find('\n'); at != std::string_view::npos; at = s_.find('\n', at + 1)) {
      if (at + 1 < s_.size() && s_[at + 1] == '[' && (at + 2 >= s_.size() || s_[at + 2] != '[')) ++headers;
    }
    return std::min<std::size_t>(headers + 8, 4096);
  }

  [[noreturn]] void fail(std::string reason, std::size_t at) { throw Failure{at, std::move(reason)}; }
  [[noreturn]] void fail(std::string reason) { fail(std::move(reason), p_); }

  // Values are parsed, printed and destroyed by recursion, so the depth a document may
  // reach is bounded: each array or inline table is one level, and so is each dotted
  // segment inside an inline table.
  std::size_t depth_ = 0;
  class Nest {
   public:
    Nest(Parser& parser, std::size_t levels, std::size_t at) : parser_(parser), levels_(levels) {
      if (parser.depth_ + levels > MAX_NESTING) {
        parser.fail(fmt::format("nesting deeper than {} levels", MAX_NESTING), at);
      }
      parser.depth_ += levels;
    }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    ~Nest() { parser_.depth_ -= levels_; }

   private:
    Parser& parser_;
    std::size_t levels_;
  };
  bool eof() const { return p_ >= s_.size(); }
  char peek(std::size_t o = 0) const { return p_ + o < s_.size() ? s_[p_ + o] : '\0'; }
  bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

  // Pieces of the source; the caller copies what it keeps.
  std::string_view take_ws() {
    std::size_t start = p_;
    while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
    return s_.substr(start, p_ - start);
  }

  // A comment up to (not including) its line end.
  std::string_view take_comment() {
    std::size_t start = p_;
    while (!eof() && s_[p_] != '\n') {
      auto c = static_cast<unsigned char>(s_[p_]);
      if (c == '\r' && peek(1) == '\n') break;
      if (is_control(c)) fail("control character in comment");
      ++p_;
    }
    return s_.substr(start, p_ - start);
  }

  std::string_view expect_newline(const char* reason) {
    if (peek() == '\n') {
      ++p_;
      return "\n";
    }
    if (peek() == '\r' && peek(1) == '\n') {
      p_ += 2;
      return "\r\n";
    }
    fail(reason);
  }

  // Line end of a key-value or header line: empty at the end of the text.
  std::string_view take_line_end(const char* reason) {
    const std::size_t start = p_;
    take_ws();
    if (peek() == '#') take_comment();
    const std::string_view tail = s_.substr(start, p_ - start);
    if (eof()) return tail;
    if (!at_newline()) fail(reason);
    return tail;
  }

  // The line end that take_line_end stopped at; none at the end of the text.
  detail::LineEnd take_eol() {
    if (eof()) return detail::LineEnd::None;
    return expect_newline("").size() == 1 ? detail::LineEnd::Lf : detail::LineEnd::CrLf;
  }

  // White space, comments and newlines, as inside arrays.
  std::string_view take_ws_comments_newlines() {
    const std::size_t start = p_;
    while (true) {
      take_ws();
      if (peek() == '#') {
        take_comment();
      } else if (at_newline()) {
        expect_newline("");
      } else if (peek() == '\r') {
        fail("carriage return without a line feed");
      } else {
        return s_.substr(start, p_ - start);
      }
    }
  }

  // ---- keys ----

  // Fills a key made in place: each move of a key moves its four strings.
  void parse_simple_key(Key& k) {
    std::size_t start = p_;
    char c = peek();
    std::string& name = Access::name(k);
    if (c == '"') {
      if (peek(1) == '"' && peek(2) == '"') fail("multi-line strings cannot be keys");
      name = parse_basic_string();
    } else if (c == '\'') {
      if (peek(1) == '\'' && peek(2) == '\'') fail("multi-line strings cannot be keys");
      name = parse_literal_string();
    } else if (is_bare(c)) {
      while (!eof() && is_bare(s_[p_])) ++p_;
      name.assign(s_.substr(start, p_ - start));
    } else {
      fail("expected a key");
    }
    Access::set_written(k, s_.substr(start, p_ - start));
  }

  struct KeyPath {
    std::vector<Key> keys;
    std::vector<std::size_t> offsets;
  };

  void parse_key_path(std::string_view first_prefix, KeyPath& path) {
    path.keys.clear();
    path.offsets.clear();
    std::string_view prefix = first_prefix;
    while (true) {
      if (path.keys.size() == MAX_NESTING) fail(fmt::format("key of more than {} parts", MAX_NESTING));
      path.offsets.push_back(p_);
      Key& k = path.keys.emplace_back();
      parse_simple_key(k);
      k.decor().prefix = prefix;
      k.decor().suffix = take_ws();
      if (peek() != '.') return;
      ++p_;
      prefix = take_ws();
    }
  }

  // Key-value lines and headers do not nest: they share one path and keep its buffers.
  KeyPath line_key_;

  // The segments before the last, moved out: a dotted key's line path.
  static std::vector<Key> take_leading(KeyPath& path) {
    std::vector<Key> out;
    if (path.keys.size() > 1) {
      out.reserve(path.keys.size() - 1);
      for (std::size_t i = 0; i + 1 < path.keys.size(); ++i) out.push_back(std::move(path.keys[i]));
    }
    return out;
  }

  // ---- strings ----

  void parse_escape(std::string& out, bool multiline) {
    std::size_t at = p_;
    ++p_;  // the backslash
    char e = peek();
    switch (e) {
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'u':
      case 'U': {
        std::size_t n = e == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t i = 1; i <= n; ++i) {
          char h = peek(i);
          int v = is_digit(h) ? h - '0'
                  : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                  : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                           : -1;
          if (v < 0) fail("invalid unicode escape", at);
          cp = cp * 16 + static_cast<std::uint32_t>(v);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid unicode scalar value", at);
        append_utf8(out, cp);
        p_ += n;
        break;
      }
      default:
        if (multiline && (e == ' ' || e == '\t' || e == '\n' || e == '\r')) {
          take_ws();
          if (!at_newline()) fail("invalid escape", at);
          while (true) {
            take_ws();
            if (at_newline()) {
              expect_newline("");
            } else {
              return;
            }
          }
        }
        fail("invalid escape", at);
    }
    ++p_;
  }

  std::string parse_basic_string() {
    std::size_t start = p_;
    ++p_;
    std::string out;
    while (true) {
      if (eof() || peek() == '\n' || peek() == '\r') fail("unterminated string", start);
      char c = peek();
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c == '\\') {
        parse_escape(out, false);
        continue;
      }
      if (is_control(static_cast<unsigned char>(c))) fail("control character in string");
      append_run(out, '"');
    }
  }

  // Plain characters up to the next quote, backslash, line end or control character, in
  // one piece.
  void append_run(std::string& out, char quote) {
    std::size_t end = p_;
    while (end < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[end]);
      if (c == static_cast<unsigned char>(quote) || c == '\\' || is_control(c)) break;
      ++end;
    }
    if (end == p_) ++end;  // the character the caller checked
    out.append(s_.data() + p_, end - p_);
    p_ = end;
  }

  std::string parse_literal_string() {
    std::size_t start = p_;
    ++p_;
    std::string out;
    while (true) {
      if (eof() || peek() == '\n' || peek() == '\r') fail("unterminated string", start);
      char c = peek();
      if (c == '\'') {
        ++p_;
        return out;
      }
      if (is_control(static_cast<unsigned char>(c))) fail("control character in string");
      append_run(out, '\'');
    }
  }

  // """...""" or '''...''': a newline right after the opening is dropped; up to two quotes
  // may stand right before the closing three.
  std::string parse_multiline_string(char quote) {
    std::size_t start = p_;
    p_ += 3;
    if (at_newline()) expect_newline("");
    std::string out;
    while (true) {
      if (eof()) fail("unterminated string", start);
      char c = peek();
      if (c == quote) {
        std::size_t n = 0;
        while (peek(n) == quote) ++n;
        if (n >= 3) {
          if (n > 5) fail("too many quotes at the end of a string", p_ + 5);
          out.append(n - 3, quote);
          p_ += n;
          return out;
        }
        out.append(n, quote);
        p_ += n;
        continue;
      }
      if (c == '\\' && quote == '"') {
        parse_escape(out, true);
        continue;
      }
      if (at_newline()) {
        expect_newline("");
        out += '\n';
        continue;
      }
      if (is_control(static_cast<unsigned char>(c))) fail("control character in string");
      out += c;
      ++p_;
    }
  }

  // ---- numbers and dates ----

  int fixed_digits(std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!is_digit(peek())) fail("invalid date or time");
      v = v * 10 + (peek() - '0');
      ++p_;
    }
    return v;
  }
  void expect_char(char c, const char* reason) {
    if (peek() != c) fail(reason);
    ++p_;
  }

  Time parse_time() {
    std::size_t at = p_;
    Time t;
    t.hour = fixed_digits(2);
    expect_char(':', "invalid time");
    t.minute = fixed_digits(2);
    expect_char(':', "invalid time: seconds are required");
    t.second = fixed_digits(2);
    if (peek() == '.') {
      ++p_;
      if (!is_digit(peek())) fail("invalid time: digits expected after '.'");
      std::uint32_t scale = 100000000;
      while (is_digit(peek())) {
        t.nanosecond += static_cast<std::uint32_t>(peek() - '0') * scale;
        scale /= 10;
        ++p_;
      }
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) fail("time out of range", at);
    return t;
  }

  Datetime parse_datetime() {
    std::size_t at = p_;
    Datetime dt;
    if (peek(2) == ':') {
      dt.time = parse_time();
      return dt;
    }
    Date d;
    d.year = fixed_digits(4);
    expect_char('-', "invalid date");
    d.month = fixed_digits(2);
    expect_char('-', "invalid date");
    d.day = fixed_digits(2);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in(d.year, d.month))
      fail("date out of range", at);
    dt.date = d;
    bool time_follows = peek() == 'T' || peek() == 't' ||
                        (peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':');
    if (!time_follows) return dt;
    ++p_;
    dt.time = parse_time();
    char c = peek();
    if (c == 'Z' || c == 'z') {
      ++p_;
      dt.offset_minutes = 0;
    } else if (c == '+' || c == '-') {
      std::size_t oat = p_;
      ++p_;
      int h = fixed_digits(2);
      expect_char(':', "invalid time offset");
      int m = fixed_digits(2);
      if (h > 23 || m > 59) fail("time offset out of range", oat);
      dt.offset_minutes = (c == '-' ? -1 : 1) * (h * 60 + m);
    }
    return dt;
  }

  Value parse_number(std::size_t start) {
    while (!eof() && (is_bare(s_[p_]) || s_[p_] == '+' || s_[p_] == '.')) ++p_;
    std::string_view tok = s_.substr(start, p_ - start);
    std::string_view body = tok;
    bool negative = false, signed_ = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      signed_ = true;
      body.remove_prefix(1);
    }
    if (body == "inf") return Value(negative ? -std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::infinity());
    if (body == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
    if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      if (signed_) fail("a sign is not allowed before a hexadecimal, octal or binary integer", start);
      int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      std::string_view digits = body.substr(2);
      if (!digits_ok(digits, base)) fail("invalid integer", start);
      std::string clean = without_underscores(digits);
      std::uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v, base);
      if (ec != std::errc() || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fail("integer out of range", start);
      (void)ptr;
      return Value(static_cast<std::int64_t>(v));
    }
    std::size_t int_end = body.find_first_of(".eE");
    std::string_view ip = body.substr(0, int_end);
    if (!digits_ok(ip, 10)) fail("invalid number", start);
    if (ip.size() > 1 && ip[0] == '0') fail("leading zeros are not allowed", start);
    bool is_float = false;
    std::string_view rest = int_end == std::string_view::npos ? std::string_view{} : body.substr(int_end);
    if (!rest.empty() && rest[0] == '.') {
      is_float = true;
      std::size_t fe = rest.find_first_of("eE");
      if (!digits_ok(rest.substr(1, fe == std::string_view::npos ? fe : fe - 1), 10))
        fail("invalid float: digits expected after '.'", start);
      rest = fe == std::string_view::npos ? std::string_view{} : rest.substr(fe);
    }
    if (!rest.empty()) {
      is_float = true;
      std::string_view exp = rest.substr(1);
      if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
      if (!digits_ok(exp, 10)) fail("invalid float exponent", start);
    }
    std::string clean = without_underscores(body);
    if (is_float) {
      double v = 0;
      auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
      if (ec != std::errc() || ptr != clean.data() + clean.size()) fail("float out of range", start);
      return Value(negative ? -v : v);
    }
    if (negative) clean.insert(clean.begin(), '-');
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    if (ec != std::errc() || ptr != clean.data() + clean.size()) fail("integer out of range", start);
    return Value(v);
  }

  // ---- values ----

  Value parse_value() {
    const std::size_t start = p_;
    Value v = parse_bare_value(start);
    // Scalars keep their text unless they print as written; arrays and inline tables are
    // printed from their parts.
    if (!v.is_array() && !v.is_inline_table()) {
      const std::string_view text = s_.substr(start, p_ - start);
      Access::set_written(v, text, prints_as_written(v, text));
    }
    return v;
  }

  // Whether the default printing of a parsed scalar gives back its text: a basic string
  // without escapes or tabs, a plain decimal integer, a boolean.
  static bool prints_as_written(const Value& v, std::string_view text) {
    switch (v.kind()) {
      case ValueKind::Boolean: return true;
      case ValueKind::String:
        return text.size() >= 2 && text[0] == '"' && !text.starts_with("\"\"\"") &&
               text.substr(1, text.size() - 2).find_first_of("\\\t") == std::string_view::npos;
      case ValueKind::Integer: {
        std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
        if (digits.empty() || text == "-0") return false;
        return std::all_of(digits.begin(), digits.end(), is_digit);
      }
      default: return false;
    }
  }

  Value parse_bare_value(std::size_t start) {
    if (eof() || at_newline() || peek() == '#') fail("expected a value");
    char c = peek();
    if (c == '"') {
      if (peek(1) == '"' && peek(2) == '"') return Value(parse_multiline_string('"'));
      return Value(parse_basic_string());
    }
    if (c == '\'') {
      if (peek(1) == '\'' && peek(2) == '\'') return Value(parse_multiline_string('\''));
      return Value(parse_literal_string());
    }
    if (c == '[') return parse_array();
    if (c == '{') return parse_inline_table();
    if (s_.substr(p_, 4) == "true") {
      p_ += 4;
      return Value(true);
    }
    if (s_.substr(p_, 5) == "false") {
      p_ += 5;
      return Value(false);
    }
    if (is_digit(c)) {
      bool date = is_digit(peek(1)) && is_digit(peek(2)) && is_digit(peek(3)) && peek(4) == '-';
      bool time = is_digit(peek(1)) && peek(2) == ':';
      if (date || time) return Value(parse_datetime());
    }
    if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') return parse_number(start);
    fail("expected a value");
  }

  Value parse_array() {
    std::size_t start = p_;
    Nest nest(*this, 1, start);
    ++p_;
    Array a;
    std::string_view pre = take_ws_comments_newlines();
    if (peek() == ']') {
      ++p_;
      a.set_trailing(std::string(pre));
      return Value(std::move(a));
    }
    // Arrays seldom hold one value: skip the smallest regrowths.
    Access::values(a).reserve(4);
    while (true) {
      if (eof()) fail("unterminated array", start);
      Value v = parse_value();
      v.decor().prefix = pre;
      v.decor().suffix = take_ws_comments_newlines();
      Access::values(a).push_back(std::move(v));
      if (peek() == ',') {
        ++p_;
        pre = take_ws_comments_newlines();
        if (peek() == ']') {
          ++p_;
          a.set_trailing_comma(true);
          a.set_trailing(std::string(pre));
          break;
        }
        continue;
      }
      if (peek() == ']') {
        ++p_;
        a.set_trailing(std::string());
        break;
      }
      if (eof()) fail("unterminated array", start);
      fail("expected ',' or ']'");
    }
    return Value(std::move(a));
  }

  Value parse_inline_table() {
    Nest nest(*this, 1, p_);
    ++p_;
    InlineTable t;
    std::string_view pre = take_ws();
    if (peek() == '}') {
      ++p_;
      t.set_trailing(std::string(pre));
      return Value(std::move(t));
    }
    t.entries().reserve(2);
    KeyPath path;  // shared by the keys of this table; a nested table has its own
    while (true) {
      std::size_t key_at = p_;
      parse_key_path(pre, path);
      if (peek() != '=') fail("expected '='");
      ++p_;
      const std::string_view vp = take_ws();
      Nest dotted(*this, path.keys.size() - 1, key_at);
      Value v = parse_value();
      v.decor().prefix = vp;
      v.decor().suffix = take_ws();
      insert_in_inline(t, path, std::move(v));
      if (peek() == ',') {
        ++p_;
        pre = take_ws();
        if (peek() == '}') fail("trailing comma in inline table");
        continue;
      }
      if (peek() == '}') {
        ++p_;
        break;
      }
      if (at_newline() || peek() == '\r' || peek() == '#') fail("inline table must end on its line");
      if (eof()) fail("unterminated inline table");
      fail("expected ',' or '}'");
    }
    return Value(std::move(t));
  }

  static Entry& append_inline(TableLike& t, Key&& key, Item&& item, std::uint32_t seq) {
    Entry& e = t.entries().emplace_back(std::move(key), std::move(item));
    Access::seq(e) = seq;
    return e;
  }

  void insert_in_inline(InlineTable& root, KeyPath& path, Value v) {
    std::uint32_t seq = ++seq_;
    TableLike* cur = &root;
    std::size_t n = path.keys.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const std::string& name = path.keys[i].name();
      Entry* e = cur->find_entry(name);
      if (!e) {
        InlineTable sub;
        sub.set_dotted(true);
        e = &append_inline(*cur, Key(path.keys[i]), Item(Value(std::move(sub))), seq);
      } else {
        InlineTable* sub = e->item.as_value() ? e->item.as_value()->as_inline_table() : nullptr;
        if (!sub || !sub->dotted()) fail("key " + backquoted(name) + " is already defined", path.offsets[i]);
      }
      cur = e->item.as_value()->as_inline_table();
    }
    if (cur->find_entry(path.keys.back().name()))
      fail("duplicate key " + backquoted(path.keys.back().name()), path.offsets.back());
    Entry& leaf = append_inline(*cur, std::move(path.keys.back()), Item(std::move(v)), seq);
    Access::set_line_path(leaf, take_leading(path));
  }

  // ---- lines ----

  void parse_keyval_line(std::string_view prefix) {
    KeyPath& path = line_key_;
    parse_key_path(prefix, path);
    if (peek() != '=') fail("expected '='");
    ++p_;
    const std::string_view vp = take_ws();
    Value v = parse_value();
    v.decor().prefix = vp;
    v.decor().suffix = take_line_end("expected a newline after the value");
    const detail::LineEnd eol = take_eol();
    std::uint32_t seq = ++seq_;

    Table* cur = current_;
    std::size_t n = path.keys.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const std::string& name = path.keys[i].name();
      Entry* e = find_entry(*cur, name);
      if (!e) {
        Table sub;
        sub.set_dotted(true);
        Access::defined(sub) = true;
        e = &append(*cur, Key(path.keys[i]), Item(std::move(sub)), seq);
      } else if (Table* t = e->item.as_table(); !t || !t->dotted()) {
        if (t || e->item.is_array_of_tables())
          fail("table " + backquoted(name) + " is already defined; a dotted key cannot extend it",
               path.offsets[i]);
        fail("key " + backquoted(name) + " is already defined", path.offsets[i]);
      }
      cur = e->item.as_table();
    }
    if (find_entry(*cur, path.keys.back().name()))
      fail("duplicate key " + backquoted(path.keys.back().name()), path.offsets.back());
    Entry& leaf = append(*cur, std::move(path.keys.back()), Item(std::move(v)), seq);
    Access::set_line_path(leaf, take_leading(path));
    Access::eol(leaf) = eol;
  }

  void parse_header(std::string_view prefix) {
    std::size_t start = p_;
    bool aot = peek(1) == '[';
    p_ += aot ? 2 : 1;
    KeyPath& path = line_key_;
    parse_key_path(take_ws(), path);
    if (aot) {
      if (peek() != ']' || peek(1) != ']') fail("expected ']]'");
      p_ += 2;
    } else {
      if (peek() != ']') fail("expected ']'");
      ++p_;
    }
    const std::string_view suffix = take_line_end("expected a newline after the table header");
    const detail::LineEnd eol = take_eol();

    Table* t = &doc_.root();
    std::size_t n = path.keys.size();
    // "a.b.c" up to segment `upto`, for messages only.
    auto dotted_name = [&](std::size_t upto) {
      std::string out;
      for (std::size_t i = 0; i <= upto && i < n; ++i) out += (i ? "." : "") + path.keys[i].name();
      return out;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const std::string& name = path.keys[i].name();
      Entry* e = find_entry(*t, name);
      if (!e) {
        Table sub;
        sub.set_implicit(true);
        e = &append(*t, Key(path.keys[i]), Item(std::move(sub)), 0);
      }
      if (Table* sub = e->item.as_table()) {
        t = sub;
      } else if (ArrayOfTables* arr = e->item.as_array_of_tables()) {
        t = &(*arr)[arr->size() - 1];
      } else {
        fail("key " + backquoted(dotted_name(i)) + " is already defined as a value", path.offsets[i]);
      }
    }
    const Key& leaf_key = path.keys.back();
    auto full = [&] { return dotted_name(n - 1); };
    Entry* e = find_entry(*t, leaf_key.name());
    Table* made = nullptr;
    if (aot) {
      if (!e) {
        e = &append(*t, Key(leaf_key), Item(ArrayOfTables()), 0);
      } else if (!e->item.is_array_of_tables()) {
        fail("key " + backquoted(full()) + " is already defined and is not an array of tables", start);
      }
      made = &e->item.as_array_of_tables()->push();
    } else {
      if (!e) {
        e = &append(*t, Key(leaf_key), Item(Table()), 0);
        made = e->item.as_table();
      } else if (Table* tt = e->item.as_table(); tt && !Access::defined(*tt)) {
        made = tt;
      } else {
        fail("table " + backquoted(full()) + " is defined twice", start);
      }
    }
    // One more for a table below it that a later header adds, such as "[[a.rules]]".
    if (made->entries().empty()) made->entries().reserve(body_lines() + 1);
    made->set_implicit(false);
    made->set_position(++position_);
    made->decor().prefix = prefix;
    made->decor().suffix = suffix;
    Access::header_keys(*made).assign(std::make_move_iterator(path.keys.begin()),
                                      std::make_move_iterator(path.keys.end()));
    Access::eol(*made) = eol;
    Access::defined(*made) = true;
    current_ = made;
  }
};

std::pair<std::size_t, std::size_t> line_column(std::string_view s, std::size_t at) {
  std::size_t line = 1, col = 1;
  // A byte-order mark is no column of the first line.
  const std::size_t start = s.starts_with(detail::BYTE_ORDER_MARK) ? detail::BYTE_ORDER_MARK.size() : 0;
  for (std::size_t i = start; i < at && i < s.size(); ++i) {
    if (s[i] == '\n') {
      ++line;
      col = 1;
    } else if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return {line, col};
}

}  // namespace

std::string ParseError::message() const {
  return fmt::format("invalid TOML at line {}, column {}: {}", line, column, reason);
}

std::expected<Document, ParseError> Document::parse(std::string_view text) {
  try {
    return Parser(text).run();
  } catch (const Failure& f) {
    auto [line, col] = line_column(text, f.at);
    return std::unexpected(ParseError{line, col, f.reason});
  }
}

}  // namespace tomledit
