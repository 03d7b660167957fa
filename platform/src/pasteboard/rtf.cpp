// RTF to HTML, as the system's attributed-string reader and HTML writer give it for a
// pasteboard: the text, its paragraphs and line breaks, bold, italic and underline. Fonts,
// colours, tables and pictures are read past.
#include <platform/pasteboard.hpp>

#include <base/utf8.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::pasteboard {
namespace {

// Windows-1252's 0x80–0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> CP1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Groups whose text is not document text.
bool skipped_destination(std::string_view word) {
  static constexpr std::string_view SKIP[] = {
      "fonttbl", "colortbl", "stylesheet", "info",      "pict",      "header",     "footer",  "headerl",
      "headerr", "footerl",  "footerr",    "footnote",  "fldinst",   "themedata",  "listtable",
      "listoverridetable",   "rsidtbl",    "generator", "xmlnstbl",  "datastore",  "latentstyles",
      "object",  "filetbl",  "revtbl",     "expandedcolortbl",       "colorschememapping"};
  for (auto s : SKIP)
    if (word == s) return true;
  return false;
}

struct Style {
  bool bold = false, italic = false, underline = false;
  bool skip = false;
  int uc = 1;  // characters that stand in for each \u
};

class Writer {
 public:
  void text(char32_t c, const Style& s) {
    if (c == 0xFFFE || c == 0xFEFF) return;
    sync(s);
    open_paragraph();
    switch (c) {
      case '&': out_ += "&amp;"; break;
      case '<': out_ += "&lt;"; break;
      case '>': out_ += "&gt;"; break;
      case '"': out_ += "&quot;"; break;
      default: utf8(c);
    }
  }
  void line_break(const Style& s) {
    sync(s);
    open_paragraph();
    out_ += "<br>";
  }
  void paragraph() {
    close_tags();
    if (!in_paragraph_) out_ += "<p>";
    out_ += "</p>\n";
    in_paragraph_ = false;
  }
  std::string finish() {
    close_tags();
    if (in_paragraph_) out_ += "</p>\n";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + out_ + "</body></html>\n";
  }
  std::size_t size() const { return out_.size(); }

 private:
  void open_paragraph() {
    if (in_paragraph_) return;
    // Tags opened before the paragraph must sit inside it.
    const Style want = shown_;
    close_tags();
    out_ += "<p>";
    in_paragraph_ = true;
    sync(want);
  }
  void sync(const Style& s) {
    if (s.bold == shown_.bold && s.italic == shown_.italic && s.underline == shown_.underline) return;
    close_tags();
    if (!in_paragraph_) {
      out_ += "<p>";
      in_paragraph_ = true;
    }
    if (s.bold) out_ += "<b>";
    if (s.italic) out_ += "<i>";
    if (s.underline) out_ += "<u>";
    shown_.bold = s.bold;
    shown_.italic = s.italic;
    shown_.underline = s.underline;
  }
  void close_tags() {
    if (shown_.underline) out_ += "</u>";
    if (shown_.italic) out_ += "</i>";
    if (shown_.bold) out_ += "</b>";
    shown_ = Style{};
  }
  void utf8(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    base::utf8::append(out_, c);
  }

  std::string out_;
  Style shown_;
  bool in_paragraph_ = false;
};

// Control words that stand for one character.
char32_t named_symbol(std::string_view word) {
  static constexpr std::pair<std::string_view, char32_t> NAMED[] = {
      {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},   {"lquote", 0x2018},
      {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}};
  for (const auto& [name, cp] : NAMED)
    if (word == name) return cp;
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> rtf_to_html(std::string_view rtf) {
  constexpr std::size_t MAX_DEPTH = 512;
  constexpr std::size_t MAX_OUT = 4194304;
  if (!rtf.starts_with("{\\rtf")) return std::nullopt;
  std::vector<Style> stack{Style{}};
  Writer w;
  char16_t high = 0;      // a \u high surrogate waiting for its low half
  int pending_skip = 0;   // fallback characters still to drop after a \u
  bool ignorable = false; // the group began with \*
  const auto emit = [&](char32_t c) {
    if (stack.back().skip) return;
    if (high && (c < 0xDC00 || c > 0xDFFF)) {
      w.text(0xFFFD, stack.back());
      high = 0;
    }
    w.text(c, stack.back());
  };
  std::size_t i = 0;
  while (i < rtf.size()) {
    if (w.size() > MAX_OUT) return std::nullopt;
    const char c = rtf[i];
    if (c == '{') {
      if (stack.size() >= MAX_DEPTH) return std::nullopt;
      stack.push_back(stack.back());
      ignorable = false;
      pending_skip = 0;
      ++i;
      continue;
    }
    if (c == '}') {
      if (stack.size() == 1) break;  // the document's own group ends it
      stack.pop_back();
      pending_skip = 0;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (pending_skip > 0) {
        --pending_skip;
      } else {
        const auto b = static_cast<unsigned char>(c);
        emit(b >= 0x80 && b < 0xA0 ? CP1252[b - 0x80] : static_cast<char32_t>(b));
      }
      ++i;
      continue;
    }
    // A control word or symbol.
    ++i;
    if (i >= rtf.size()) break;
    const char s = rtf[i];
    if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
      ++i;
      if (s == '\'') {
        if (i + 1 < rtf.size() && hex_digit(rtf[i]) >= 0 && hex_digit(rtf[i + 1]) >= 0) {
          const int b = hex_digit(rtf[i]) * 16 + hex_digit(rtf[i + 1]);
          i += 2;
          if (pending_skip > 0) {
            --pending_skip;
          } else {
            emit(b >= 0x80 && b < 0xA0 ? CP1252[b - 0x80] : static_cast<char32_t>(b));
          }
        }
      } else if (s == '*') {
        ignorable = true;
      } else if (s == '~') {
        emit(0x00A0);
      } else if (s == '_') {
        emit(0x2011);
      } else if (s == '\\' || s == '{' || s == '}') {
        emit(static_cast<char32_t>(s));
      } else if (s == '\n' || s == '\r') {
        if (!stack.back().skip) w.paragraph();
      }
      continue;
    }
    std::size_t end = i;
    while (end < rtf.size() && ((rtf[end] >= 'a' && rtf[end] <= 'z') || (rtf[end] >= 'A' && rtf[end] <= 'Z')) &&
           end - i < 32)
      ++end;
    const std::string_view word = rtf.substr(i, end - i);
    bool has_arg = false;
    long arg = 0;
    bool negative = false;
    if (end < rtf.size() && rtf[end] == '-') {
      negative = true;
      ++end;
    }
    while (end < rtf.size() && rtf[end] >= '0' && rtf[end] <= '9') {
      has_arg = true;
      if (arg < 10000000) arg = arg * 10 + (rtf[end] - '0');
      ++end;
    }
    if (negative) arg = -arg;
    if (end < rtf.size() && rtf[end] == ' ') ++end;
    i = end;

    Style& st = stack.back();
    if (ignorable || skipped_destination(word)) {
      st.skip = true;
      ignorable = false;
      continue;
    }
    const bool on = !has_arg || arg != 0;
    if (word == "par" || word == "sect") {
      if (!st.skip) w.paragraph();
    } else if (word == "line") {
      if (!st.skip) w.line_break(st);
    } else if (word == "tab") {
      emit('\t');
    } else if (word == "b") {
      st.bold = on;
    } else if (word == "i") {
      st.italic = on;
    } else if (word == "ul") {
      st.underline = on;
    } else if (word == "ulnone") {
      st.underline = false;
    } else if (word == "plain") {
      st.bold = st.italic = st.underline = false;
    } else if (word == "uc") {
      st.uc = has_arg && arg >= 0 && arg < 16 ? static_cast<int>(arg) : 1;
    } else if (word == "u" && has_arg) {
      const auto unit = static_cast<char16_t>(arg < 0 ? arg + 65536 : arg);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (high && !st.skip) w.text(0xFFFD, st);
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high) {
          const char32_t cp = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
          high = 0;
          if (!st.skip) w.text(cp, st);
        } else {
          emit(0xFFFD);
        }
      } else {
        emit(unit);
      }
      pending_skip = st.uc;
    } else if (const auto named = named_symbol(word)) {
      emit(named);
    }
  }
  if (high) w.text(0xFFFD, stack.front());
  std::string html = w.finish();
  if (html.size() > MAX_OUT) return std::nullopt;
  return html;
}

}  // namespace platform::pasteboard
