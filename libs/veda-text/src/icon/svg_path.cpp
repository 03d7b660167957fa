#include <cmath>
#include <cstdint>
#include <limits>
#include <rivi_rodu/icon/svg_path.hpp>

namespace rivi_rodu::icon::svg_path {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void Lexer::skip_ws() {
  while (pos < text.size() && is_ws(text[pos])) ++pos;
}

void Lexer::skip_separator() {
  skip_ws();
  if (pos < text.size() && text[pos] == ',') {
    ++pos;
    skip_ws();
  }
}

bool Lexer::number(float& out) {
  const std::size_t start = pos;
  float sign = 1;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') sign = -1;
    ++pos;
  }
  const std::size_t int_start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  const std::size_t int_end = pos;
  std::size_t frac_start = pos, frac_end = pos;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    frac_start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    frac_end = pos;
  }
  if (int_end == int_start && frac_end == frac_start) {
    pos = start;
    return false;
  }

  // By hand, in 32-bit floats, so every platform reads the same value.
  float int_part = 0;
  float weight = 1;
  for (std::size_t i = int_end; i-- > int_start;) {
    int_part += static_cast<float>(text[i] - '0') * weight;
    weight *= 10;
  }
  float frac_part = 0;
  weight = 0.1f;
  for (std::size_t i = frac_start; i < frac_end; ++i) {
    frac_part += static_cast<float>(text[i] - '0') * weight;
    weight *= 0.1f;
  }
  float value = sign * (int_part + frac_part);

  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t p = pos + 1;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
      negative = text[p] == '-';
      ++p;
    }
    const std::size_t exp_start = p;
    while (p < text.size() && is_digit(text[p])) ++p;
    if (p > exp_start) {
      pos = p;
      std::int64_t exp = 0;
      bool fits = true;
      for (std::size_t i = exp_start; i < p && fits; ++i) {
        exp = exp * 10 + (text[i] - '0');
        if (exp > std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0)) fits = false;
      }
      if (fits && exp != 0) {
        double scale = std::pow(10.0, static_cast<double>(negative ? -exp : exp));
        value = static_cast<float>(static_cast<double>(value) * scale);
      }
    }
  }
  skip_separator();
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

namespace {

enum class Prev { Other, Cubic, Quad };

class Parser {
 public:
  Parser(std::string_view text, Sink& sink) : lex_{text, 0}, sink_(sink) {}

  bool run() {
    lex_.skip_ws();
    while (!lex_.at_end()) {
      char ch = lex_.text[lex_.pos];
      if (is_letter(ch)) {
        if (!delivered_ && ch != 'M' && ch != 'm') return false;
        ++lex_.pos;
        lex_.skip_ws();
        command_ = ch;
      } else if (is_digit(ch) || ch == '.' || ch == '-' || ch == '+') {
        if (command_ == 0 || command_ == 'Z' || command_ == 'z') return false;
      } else {
        return false;
      }
      if (!execute()) return false;
      lex_.skip_separator();
    }
    return true;
  }

 private:
  bool num(float& v) { return lex_.number(v); }

  bool point(bool relative, Point& p) {
    float x, y;
    if (!num(x) || !num(y)) return false;
    p = relative ? Point{current_.x + x, current_.y + y} : Point{x, y};
    return true;
  }

  bool flag(bool& out) {
    if (lex_.at_end()) return false;
    char c = lex_.text[lex_.pos];
    if (c != '0' && c != '1') return false;
    out = c == '1';
    ++lex_.pos;
    lex_.skip_separator();
    return true;
  }

  void deliver_line(Point p) {
    sink_.line_to(p);
    delivered_ = true;
  }

  bool execute() {
    const bool rel = command_ >= 'a';
    const char upper = rel ? static_cast<char>(command_ - 32) : command_;
    Prev next_prev = Prev::Other;
    switch (upper) {
      case 'M': {
        Point p;
        if (!point(rel, p)) return false;
        sink_.move_to(p);
        delivered_ = true;
        current_ = start_ = p;
        command_ = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        Point p;
        if (!point(rel, p)) return false;
        deliver_line(p);
        current_ = p;
        break;
      }
      case 'H': {
        float x;
        if (!num(x)) return false;
        Point p{rel ? current_.x + x : x, current_.y};
        deliver_line(p);
        current_ = p;
        break;
      }
      case 'V': {
        float y;
        if (!num(y)) return false;
        Point p{current_.x, rel ? current_.y + y : y};
        deliver_line(p);
        current_ = p;
        break;
      }
      case 'C': {
        Point c1, c2, p;
        if (!point(rel, c1) || !point(rel, c2) || !point(rel, p)) return false;
        sink_.cubic_to(c1, c2, p);
        delivered_ = true;
        last_control_ = c2;
        current_ = p;
        next_prev = Prev::Cubic;
        break;
      }
      case 'S': {
        Point c2, p;
        if (!point(rel, c2) || !point(rel, p)) return false;
        Point c1 = prev_ == Prev::Cubic ? current_ * 2 - last_control_ : current_;
        sink_.cubic_to(c1, c2, p);
        delivered_ = true;
        last_control_ = c2;
        current_ = p;
        next_prev = Prev::Cubic;
        break;
      }
      case 'Q': {
        Point c, p;
        if (!point(rel, c) || !point(rel, p)) return false;
        sink_.quad_to(c, p);
        delivered_ = true;
        last_control_ = c;
        current_ = p;
        next_prev = Prev::Quad;
        break;
      }
      case 'T': {
        Point p;
        if (!point(rel, p)) return false;
        Point c = prev_ == Prev::Quad ? current_ * 2 - last_control_ : current_;
        sink_.quad_to(c, p);
        delivered_ = true;
        last_control_ = c;
        current_ = p;
        next_prev = Prev::Quad;
        break;
      }
      case 'A': {
        float rx, ry, rotation;
        bool large, sweep;
        Point p;
        if (!num(rx) || !num(ry) || !num(rotation) || !flag(large) || !flag(sweep) || !point(rel, p)) return false;
        if (rx == 0 || ry == 0) {
          deliver_line(p);
        } else if (p != current_) {
          sink_.arc_to(large, sweep, current_, rx, ry, rotation, p);
          delivered_ = true;
        }
        current_ = p;
        break;
      }
      case 'Z':
        sink_.close();
        delivered_ = true;
        current_ = start_;
        break;
      default:
        return false;
    }
    prev_ = next_prev;
    return true;
  }

  Lexer lex_;
  Sink& sink_;
  Point current_;
  Point start_;
  Point last_control_;
  char command_ = 0;
  Prev prev_ = Prev::Other;
  bool delivered_ = false;
};

}  // namespace

bool parse_into(std::string_view text, Sink& sink) { return Parser(text, sink).run(); }

}  // namespace rivi_rodu::icon::svg_path
