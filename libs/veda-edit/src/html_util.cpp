#include "text_util.hpp"

#include <dudo_veru/html/util.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dudo_veru::html {

namespace {

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<char32_t> number(std::string_view digits, int base) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<char32_t> entity(std::string_view name) {
  struct Named {
    const char* name;
    char32_t cp;
  };
  static const Named table[] = {
      {"lt", '<'},        {"LT", '<'},        {"gt", '>'},        {"GT", '>'},         {"amp", '&'},
      {"AMP", '&'},       {"quot", '"'},      {"QUOT", '"'},      {"apos", '\''},      {"nbsp", 0xA0},
      {"NBSP", 0xA0},     {"copy", 0xA9},     {"bull", 0x2022},   {"Tab", 0x09},       {"NewLine", 0x0A},
      {"colon", ':'},     {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},   {"rsquo", 0x2019},
      {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"hellip", 0x2026},
  };
  for (const Named& n : table)
    if (name == n.name) return n.cp;
  if (name.size() >= 2 && name[0] == '#') {
    if (name[1] == 'x' || name[1] == 'X') return number(name.substr(2), 16);
    return number(name.substr(1), 10);
  }
  return std::nullopt;
}

bool ascii_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && ascii_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_white(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal floating-point word, inf and nan included.
std::optional<float> float_word(std::string_view w) {
  if (w.empty()) return std::nullopt;
  std::string_view body = w;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  std::string low;
  for (char c : body) low.push_back(lower(c));
  if (low == "inf" || low == "infinity" || low == "nan") {
    const std::string s(w);
    return std::strtof(s.c_str(), nullptr);
  }
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++e;
    if (e == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  const std::string s(w);
  return std::strtof(s.c_str(), nullptr);
}

std::vector<std::string_view> words_of(std::string_view v) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && ascii_white(v[i])) ++i;
    const std::size_t s = i;
    while (i < v.size() && !ascii_white(v[i])) ++i;
    if (i > s) out.push_back(v.substr(s, i - s));
  }
  return out;
}

}  // namespace

std::string decode_entities(std::string_view t) {
  if (t.find('&') == std::string_view::npos) return std::string(t);
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t amp = t.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(t.substr(i));
      break;
    }
    out.append(t.substr(i, amp - i));
    const std::size_t limit = std::min(t.size(), amp + 34);
    const std::size_t semi = t.substr(0, limit).find(';', amp + 1);
    if (semi != std::string_view::npos) {
      const std::string_view name = t.substr(amp + 1, semi - amp - 1);
      bool white = false;
      for (char c : name) white = white || ascii_white(c) || c == '\v';
      if (!name.empty() && !white) {
        if (const auto cp = entity(name)) {
          put_utf8(out, *cp);
          i = semi + 1;
          continue;
        }
      }
    }
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

std::optional<std::string> extract_attr(std::string_view a, std::string_view want) {
  std::size_t i = 0;
  while (i < a.size()) {
    if (ascii_white(a[i]) || !name_char(a[i])) {
      ++i;
      continue;
    }
    const std::size_t ns = i;
    while (i < a.size() && name_char(a[i])) ++i;
    const std::string_view name = a.substr(ns, i - ns);
    while (i < a.size() && ascii_white(a[i])) ++i;
    if (i >= a.size() || a[i] != '=') continue;
    ++i;
    while (i < a.size() && ascii_white(a[i])) ++i;
    if (i >= a.size()) return std::nullopt;
    std::string_view value;
    if (a[i] == '"' || a[i] == '\'') {
      const char q = a[i++];
      const std::size_t close = a.find(q, i);
      const std::size_t end = close == std::string_view::npos ? a.size() : close;
      value = a.substr(i, end - i);
      i = close == std::string_view::npos ? a.size() : close + 1;
    } else {
      const std::size_t vs = i;
      while (i < a.size() && !ascii_white(a[i]) && a[i] != '/' && a[i] != '>') ++i;
      value = a.substr(vs, i - vs);
    }
    if (iequals(name, want)) return decode_entities(value);
  }
  return std::nullopt;
}

bool is_safe_href(std::string_view address) {
  // The probe: every character that is not white space or a control, ASCII lowered. The
  // whole of it is judged, so no length of scheme-like run passes as relative.
  std::string probe;
  for (std::size_t i = 0; i < address.size();) {
    char32_t cp = 0;
    const std::size_t n = util::decode(address, i, cp);
    if (!util::is_white(cp) && !(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) {
      if (cp < 0x80) probe.push_back(lower(static_cast<char>(cp)));
      else probe.append(address.substr(i, n));
    }
    i += n;
  }
  if (probe.empty()) return false;
  std::size_t run = 0;
  while (run < probe.size()) {
    const char c = probe[run];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) break;
    ++run;
  }
  if (run == probe.size()) return true;
  if (probe[run] != ':') return true;
  if (run == 0) return false;
  const std::string_view scheme(probe.data(), run);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void parse_style_marks(std::string_view style, std::vector<model::Mark>& add, std::vector<model::Mark>& remove) {
  std::size_t i = 0;
  while (i <= style.size()) {
    const std::size_t semi = std::min(style.find(';', i), style.size());
    const std::string_view decl = style.substr(i, semi - i);
    i = semi + 1;
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) {
      if (semi >= style.size()) break;
      continue;
    }
    const std::string_view prop = trim_ws(decl.substr(0, colon));
    const std::string_view value = trim_ws(decl.substr(colon + 1));
    const auto ws = words_of(value);
    if (iequals(prop, "font-weight") && !ws.empty()) {
      const std::string_view w = ws[0];
      if (iequals(w, "bold") || iequals(w, "bolder")) add.push_back({model::Mark::Bold{}});
      else if (iequals(w, "normal") || iequals(w, "lighter")) remove.push_back({model::Mark::Bold{}});
      else if (const auto f = float_word(w)) {
        if (!std::isnan(*f)) {
          if (*f >= 600.0f) add.push_back({model::Mark::Bold{}});
          else remove.push_back({model::Mark::Bold{}});
        }
      }
    } else if (iequals(prop, "font-style") && !ws.empty()) {
      if (iequals(ws[0], "italic") || iequals(ws[0], "oblique")) add.push_back({model::Mark::Italic{}});
      else if (iequals(ws[0], "normal")) remove.push_back({model::Mark::Italic{}});
    } else if (iequals(prop, "text-decoration") || iequals(prop, "text-decoration-line")) {
      for (const std::string_view w : ws) {
        if (iequals(w, "underline")) add.push_back({model::Mark::Underline{}});
        else if (iequals(w, "line-through")) add.push_back({model::Mark::Strike{}});
        else if (iequals(w, "none")) {
          remove.push_back({model::Mark::Underline{}});
          remove.push_back({model::Mark::Strike{}});
        }
      }
    }
    if (semi >= style.size()) break;
  }
}

void escape_html(std::string_view t, std::string& out) {
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace dudo_veru::html
