// The clipboard's HTML sanitizer.
#include <veda/el/clipboard/html.hpp>

#include <base/utf8.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace veda::clipboard::html {
namespace {

constexpr std::array<std::string_view, 15> REMOVED_WITH_CONTENTS{
    "svg",      "xml",      "math",     "style",    "script",   "iframe",   "object",     "applet",
    "portal",   "noembed",  "noscript", "noframes", "template", "frameset", "fencedframe"};
constexpr std::array<std::string_view, 12> TAG_REMOVED{"xmp",   "base",  "link",    "meta",     "form",     "embed",
                                                       "frame", "param", "title",   "listing",  "textarea", "plaintext"};
constexpr std::array<std::string_view, 17> URL_ATTRS{"href",     "src",      "xlink:href", "background", "poster", "cite",
                                                     "data",     "lowsrc",   "dynsrc",     "ping",       "icon",   "longdesc",
                                                     "codebase", "manifest", "profile",    "classid",    "archive"};

template <std::size_t N>
bool hs_in(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

bool hs_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hs_digit(char c) { return c >= '0' && c <= '9'; }
bool hs_name_char(char c) { return hs_alpha(c) || hs_digit(c) || c == '-' || c == ':' || c == '_'; }
bool hs_attr_char(char c) { return hs_name_char(c) || c == '.'; }
bool hs_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
char hs_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string hs_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = hs_lower(c);
  return out;
}

bool hs_starts_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (hs_lower(s[i]) != prefix[i]) return false;
  return true;
}

void hs_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Controls, space, the C1 range and every Unicode white space: what URL and CSS checks
// ignore. Malformed bytes are kept as they are: a stray byte 0x85 is not the character
// U+0085, and does not swallow the byte after it.
std::string hs_stripped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t len = base::utf8::decode(s, i, c);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    const bool strip = c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                       c == 0x3000;
    if (!strip) out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool hs_srcset_safe(std::string_view value) {
  const std::string decoded = decode_entities(value);
  std::string_view v = decoded;
  while (!v.empty() && hs_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && hs_space(v.back())) v.remove_suffix(1);
  if (v.empty()) return false;
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (hs_space(v[i]) || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    std::size_t end = i;
    if (hs_starts_ci(v.substr(i), "data:")) {
      const std::size_t comma = v.find(',', i);
      end = comma == std::string_view::npos ? v.size() : comma + 1;
    }
    while (end < v.size() && !hs_space(v[end]) && v[end] != ',') ++end;
    if (!url_is_safe(v.substr(i, end - i), true)) return false;
    const std::size_t comma = v.find(',', end);
    i = comma == std::string_view::npos ? v.size() : comma + 1;
  }
  return true;
}

bool hs_keep_attr(std::string_view name, const std::optional<std::string>& value) {
  if (!std::all_of(name.begin(), name.end(), hs_attr_char)) return false;
  if (name.starts_with("on")) return false;
  if (name == "srcdoc" || name == "action" || name == "http-equiv" || name == "formaction") return false;
  const std::string_view v = value ? std::string_view(*value) : std::string_view();
  if (name == "style") return css_is_inert(v) && css_is_inert(decode_entities(v));
  if (hs_in(URL_ATTRS, name)) return url_is_safe(v, name == "src");
  if (name == "srcset") return hs_srcset_safe(v);
  return true;
}

// Cuts to the byte limit at a character boundary.
std::string_view hs_cut(std::string_view s) {
  if (s.size() <= MAX_HTML_BYTES) return s;
  std::size_t n = MAX_HTML_BYTES;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::optional<Tag> Tag::parse(std::string_view text) {
  Tag tag;
  std::size_t i = 0;
  while (i < text.size() && hs_name_char(text[i])) ++i;
  if (i >= text.size()) return std::nullopt;
  tag.name = hs_lowered(text.substr(0, i));
  bool slash = false;
  for (;;) {
    while (i < text.size() && (hs_space(text[i]) || text[i] == '/')) slash = text[i++] == '/';
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '>') {
      tag.end = i + 1;
      tag.self_closing = slash;
      return tag;
    }
    const std::size_t name_start = i;
    while (i < text.size() && !hs_space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
    if (i == name_start) ++i;  // a lone "=" is a name of its own
    const std::string name = hs_lowered(text.substr(name_start, i - name_start));
    std::optional<std::string> value;
    std::size_t j = i;
    while (j < text.size() && hs_space(text[j])) ++j;
    if (j < text.size() && text[j] == '=') {
      ++j;
      while (j < text.size() && hs_space(text[j])) ++j;
      if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
        const std::size_t close = text.find(text[j], j + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(text.substr(j + 1, close - j - 1));
        j = close + 1;
      } else {
        const std::size_t start = j;
        while (j < text.size() && !hs_space(text[j]) && text[j] != '>') ++j;
        value = std::string(text.substr(start, j - start));
      }
      i = j;
    }
    if (hs_keep_attr(name, value)) tag.attrs.emplace_back(name, std::move(value));
    slash = false;
  }
}

void Tag::write(std::string& out) const {
  out += '<';
  out += name;
  for (const auto& [n, v] : attrs) {
    out += ' ';
    out += n;
    if (!v) continue;
    out += "=\"";
    for (const char c : *v) {
      if (c == '"') out += "&quot;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else out += c;
    }
    out += '"';
  }
  if (self_closing) out += " /";
  out += '>';
}

std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"lt", "<"},     {"gt", ">"},     {"tab", "\t"},    {"sol", "/"},      {"amp", "&"},     {"num", "#"},
      {"lpar", "("},   {"rpar", ")"},   {"bsol", "\\"},   {"nvlt", "<"},     {"nvgt", ">"},    {"quot", "\""},
      {"apos", "'"},   {"nbsp", " "},   {"semi", ";"},    {"plus", "+"},     {"colon", ":"},   {"grave", "`"},
      {"comma", ","},  {"period", "."}, {"commat", "@"},  {"equals", "="},   {"dollar", "$"},  {"newline", "\n"}};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    std::size_t j = amp + 1;
    while (j < text.size() && (text[j] == '#' || hs_alpha(text[j]) || hs_digit(text[j]))) ++j;
    const std::string_view run = text.substr(amp + 1, j - amp - 1);
    std::optional<std::string> decoded;
    std::size_t consumed = run.size();
    if (!run.empty() && run[0] != '#') {
      const std::string lowered = hs_lowered(run);
      for (const auto& [name, value] : NAMES)
        if (lowered == name) decoded = std::string(value);
    } else if (run.size() > 1) {
      const bool hex = run[1] == 'x' || run[1] == 'X';
      std::size_t k = hex ? 2 : 1;
      const std::size_t digits_start = k;
      std::uint64_t value = 0;
      bool overflow = false;
      for (; k < run.size(); ++k) {
        const char c = run[k];
        int d = -1;
        if (hs_digit(c)) d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
      }
      if (k > digits_start) {
        consumed = k;
        char32_t c = static_cast<char32_t>(value);
        if (overflow || c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        std::string s;
        hs_utf8(s, c);
        decoded = std::move(s);
      }
    }
    if (!decoded) {
      out += '&';
      i = amp + 1;
      continue;
    }
    out += *decoded;
    i = amp + 1 + consumed;
    if (i < text.size() && text[i] == ';') ++i;
  }
  return out;
}

bool url_is_safe(std::string_view url, bool allow_image_data) {
  const std::string u = hs_lowered(hs_stripped(decode_entities(url)));
  const std::size_t colon = u.find(':');
  if (colon != std::string::npos && u.find_first_of("/?#&") > colon) {
    const std::string_view scheme = std::string_view(u).substr(0, colon);
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "cid") return true;
    if (scheme == "data" && allow_image_data && u.starts_with("data:image/")) {
      const std::string_view rest = std::string_view(u).substr(11);
      for (const std::string_view type : {"png", "jpeg", "jpg", "gif", "webp"})
        if (rest.starts_with(type) && rest.size() > type.size() && (rest[type.size()] == ';' || rest[type.size()] == ','))
          return true;
    }
    return false;
  }
  if (u.starts_with("//") || u.starts_with("\\\\")) return false;
  const std::size_t amp = u.find('&');
  if (amp == std::string::npos) return true;
  return colon != std::string::npos && amp > colon;
}

bool css_tokens_clean(std::string_view css) {
  const std::string c = hs_lowered(hs_stripped(css));
  for (const std::string_view bad : {"expression(", "javascript:", "vbscript:", "data:", "@import", "url(", "image-set(",
                                     "behavior:", "-moz-binding", "</", "\\", "<"})
    if (c.find(bad) != std::string::npos) return false;
  return true;
}

bool css_is_inert(std::string_view css) {
  std::string bare;
  for (std::size_t i = 0; i < css.size();) {
    const std::size_t open = css.find("/*", i);
    if (open == std::string_view::npos) {
      bare.append(css.substr(i));
      break;
    }
    bare.append(css.substr(i, open - i));
    const std::size_t close = css.find("*/", open + 2);
    if (close == std::string_view::npos) return false;
    i = close + 2;
  }
  return css_tokens_clean(css) && css_tokens_clean(bare);
}

std::string sanitize_html(std::string_view input) {
  std::string owned;
  std::string_view html = hs_cut(input);
  if (html.find('\0') != std::string_view::npos) {
    owned.assign(html);
    std::erase(owned, '\0');
    html = owned;
  }
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(html.substr(i));
      return out;
    }
    out.append(html.substr(i, lt - i));
    const std::string_view rest = html.substr(lt);
    // Comments.
    if (rest.starts_with("<!-->")) {
      i = lt + 5;
      continue;
    }
    if (rest.starts_with("<!--->")) {
      i = lt + 6;
      continue;
    }
    if (rest.starts_with("<!--")) {
      if (rest.size() < 7) return out;
      std::size_t end = std::string_view::npos;
      for (std::size_t k = 4; k + 2 < rest.size(); ++k)
        if (rest.compare(k, 3, "-->") == 0 || (k + 3 < rest.size() && rest.compare(k, 4, "--!>") == 0)) {
          end = k + (rest[k + 2] == '>' ? 3 : 4);
          break;
        }
      if (end == std::string_view::npos) return out;
      i = lt + end;
      continue;
    }
    if (hs_starts_ci(rest, "<![cdata[")) {
      const std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return out;
      i = lt + close + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::size_t gt = rest.find('>');
      if (gt == std::string_view::npos) return out;
      i = lt + gt + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      if (rest.size() > 2 && hs_alpha(rest[2])) {
        const auto tag = Tag::parse(rest.substr(2));
        if (!tag) return out;
        if (!hs_in(REMOVED_WITH_CONTENTS, tag->name) && !hs_in(TAG_REMOVED, tag->name)) out += "</" + tag->name + ">";
        i = lt + 2 + tag->end;
        continue;
      }
      const std::size_t gt = rest.find('>');
      if (gt == std::string_view::npos) return out;
      i = lt + gt + 1;
      continue;
    }
    if (rest.size() > 1 && hs_alpha(rest[1])) {
      const auto tag = Tag::parse(rest.substr(1));
      if (!tag) return out;
      const std::size_t after = lt + 1 + tag->end;
      if (hs_in(REMOVED_WITH_CONTENTS, tag->name)) {
        // The element and what it holds go, through its end tag.
        std::size_t k = after, close_lt = std::string_view::npos, name_end = 0;
        while ((k = html.find("</", k)) != std::string_view::npos) {
          const std::string_view cand = html.substr(k + 2);
          if (hs_starts_ci(cand, tag->name) &&
              (cand.size() == tag->name.size() || !hs_name_char(cand[tag->name.size()]))) {
            close_lt = k;
            name_end = k + 2 + tag->name.size();
            break;
          }
          k += 2;
        }
        if (close_lt == std::string_view::npos) return out;
        const std::size_t gt = html.find('>', name_end);
        if (gt == std::string_view::npos) return out;
        if (tag->name == "style" && !tag->self_closing) {
          const std::string_view css = html.substr(after, close_lt - after);
          if (css_is_inert(css) && css_is_inert(decode_entities(css))) {
            tag->write(out);
            out.append(css);
            out += "</style>";
          }
        }
        i = gt + 1;
        continue;
      }
      if (!hs_in(TAG_REMOVED, tag->name)) tag->write(out);
      i = after;
      continue;
    }
    out += "&lt;";
    i = lt + 1;
  }
}

}  // namespace veda::clipboard::html
