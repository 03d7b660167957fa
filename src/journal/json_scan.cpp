#include <base/utf8.hpp>
#include "json_scan.hpp"

#include <algorithm>
#include <cstring>

namespace velloran::journal::scan {

namespace {

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_utf8(std::string& out, std::uint32_t cp) { base::utf8::append(out, static_cast<char32_t>(cp)); }

// Decodes the sequence at s[i]; its length, or 0 when it is malformed.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  char32_t c = 0;
  std::size_t n = base::utf8::decode(s, i, c);
  cp = static_cast<std::uint32_t>(c);
  return n;
}

bool unicode_blank(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200a;
  }
}

}  // namespace

bool valid_utf8(std::string_view text) { return base::utf8::is_valid(text); }

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0 || !unicode_blank(cp)) return false;
    i += len;
  }
  return true;
}

void Scanner::blanks() {
  while (pos_ < text_.size() && json_blank(text_[pos_])) ++pos_;
}

bool Scanner::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool Scanner::number_at(Value& out) {
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) return false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + d;
      ++pos_;
    }
  }
  bool fraction = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
    fraction = true;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
    fraction = true;
  }
  // Integers beyond 64 bits are read as floats, which no integer field accepts.
  if (fraction || overflow || (negative && magnitude > (std::uint64_t{1} << 63))) {
    out.type = Type::Float;
  } else {
    out.type = negative && magnitude != 0 ? Type::NegInt : Type::UInt;
    out.magnitude = magnitude;
  }
  return true;
}

bool Scanner::string_at(StrRef& out) {
  ++pos_;  // opening quote
  std::size_t start = pos_;
  // The common case: no escapes, a view into the line.
  while (pos_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out = StrRef{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos_ - start), false};
      ++pos_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) return false;
    ++pos_;
  }
  if (pos_ >= text_.size()) return false;
  std::size_t offset = scratch_.size();
  scratch_.append(text_.substr(start, pos_ - start));
  while (pos_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out = StrRef{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(scratch_.size() - offset), true};
      ++pos_;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      scratch_.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    if (++pos_ >= text_.size()) return false;
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          if (pos_ + 4 > text_.size()) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = hex_digit(text_[pos_ + static_cast<std::size_t>(k)]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<std::uint32_t>(d);
          }
          pos_ += 4;
          return true;
        };
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xdc00 && cp <= 0xdfff) return false;  // a trailing half alone
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (text_.substr(pos_, 2) != "\\u") return false;
          pos_ += 2;
          std::uint32_t low = 0;
          if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        put_utf8(scratch_, cp);
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool Scanner::unique_keys(std::size_t start) const {
  std::size_t n = stack_.size() - start;
  if (n < 2) return true;
  if (n <= 16) {
    for (std::size_t i = start + 1; i < stack_.size(); ++i) {
      std::string_view k = view(stack_[i].key);
      for (std::size_t j = start; j < i; ++j) {
        if (view(stack_[j].key) == k) return false;
      }
    }
    return true;
  }
  std::vector<std::string_view> keys;
  keys.reserve(n);
  for (std::size_t i = start; i < stack_.size(); ++i) keys.push_back(view(stack_[i].key));
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

bool Scanner::value_at(int depth, std::uint32_t& out) {
  if (pos_ >= text_.size()) return false;
  Value v;
  char c = text_[pos_];
  switch (c) {
    case 'n':
      if (!literal("null")) return false;
      v.type = Type::Null;
      break;
    case 't':
      if (!literal("true")) return false;
      v.type = Type::Bool;
      v.truth = true;
      break;
    case 'f':
      if (!literal("false")) return false;
      v.type = Type::Bool;
      break;
    case '"':
      if (!string_at(v.text)) return false;
      v.type = Type::String;
      break;
    case '[':
    case '{': {
      if (depth >= MAX_DEPTH) return false;
      bool object = c == '{';
      char close = object ? '}' : ']';
      ++pos_;
      std::size_t start = stack_.size();
      blanks();
      if (pos_ < text_.size() && text_[pos_] == close) {
        ++pos_;
      } else {
        while (true) {
          Entry e;
          if (object) {
            if (pos_ >= text_.size() || text_[pos_] != '"' || !string_at(e.key)) return false;
            blanks();
            if (pos_ >= text_.size() || text_[pos_] != ':') return false;
            ++pos_;
            blanks();
          }
          if (!value_at(depth + 1, e.value)) return false;
          stack_.push_back(e);
          blanks();
          if (pos_ >= text_.size()) return false;
          if (text_[pos_] == ',') {
            ++pos_;
            blanks();
            continue;
          }
          if (text_[pos_] != close) return false;
          ++pos_;
          break;
        }
      }
      if (object && !unique_keys(start)) return false;
      v.type = object ? Type::Object : Type::Array;
      v.first = static_cast<std::uint32_t>(entries_.size());
      v.count = static_cast<std::uint32_t>(stack_.size() - start);
      entries_.insert(entries_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(start), stack_.end());
      stack_.resize(start);
      break;
    }
    default:
      if (c != '-' && (c < '0' || c > '9')) return false;
      if (!number_at(v)) return false;
      break;
  }
  out = static_cast<std::uint32_t>(values_.size());
  values_.push_back(v);
  return true;
}

std::uint32_t Scanner::parse(std::string_view text) {
  text_ = text;
  pos_ = 0;
  values_.clear();
  entries_.clear();
  stack_.clear();
  scratch_.clear();
  // Offsets are 32-bit; no journal line comes near that.
  if (text.size() >= 0xffffffffu) return NONE;
  blanks();
  std::uint32_t root = NONE;
  if (!value_at(0, root)) return NONE;
  blanks();
  if (pos_ != text_.size()) return NONE;
  return root;
}

}  // namespace velloran::journal::scan
