// Inline markup and block tags of copied HTML.
#include <veda/runtime/selection/copy_html.hpp>

#include <veda/el/clipboard/html.hpp>
#include <veda/el/text_spec.hpp>

#include <algorithm>
#include <vector>

namespace veda::runtime::selection::selectable::copy_html {
namespace {

bool ch_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Shown links: web and mail addresses only, and only those the sanitizer would keep, so a
// scripting link of shown content never reaches the clipboard's HTML.
bool ch_link_accepted(std::string_view url) {
  return (url.find("://") != std::string_view::npos || url.starts_with("mailto:")) &&
         clipboard::html::url_is_safe(url, false);
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void open(std::string& out, const std::optional<Block>& previous, const Block& block) {
  switch (block.kind) {
    case Kind::Heading: out += "<h" + std::to_string(block.level) + ">"; break;
    case Kind::ListItem: break;
    case Kind::Cell: {
      const bool same_table = previous && previous->kind == Kind::Cell && previous->c == block.c;
      if (!same_table) out += "<table><tr>";
      else if (previous->b != block.b) out += "<tr>";
      out += block.flag ? "<th>" : "<td>";
      break;
    }
    case Kind::Code: out += "<pre><code>"; break;
    case Kind::Paragraph: out += "<p>"; break;
  }
}

void close(std::string& out, const Block& block, const std::optional<Block>& next) {
  switch (block.kind) {
    case Kind::Heading: out += "</h" + std::to_string(block.level) + ">"; break;
    case Kind::ListItem: break;
    case Kind::Cell: {
      out += block.flag ? "</th>" : "</td>";
      const bool same_table = next && next->kind == Kind::Cell && next->c == block.c;
      if (!(same_table && next->b == block.b)) out += "</tr>";
      if (!same_table) out += "</table>";
      break;
    }
    case Kind::Code: out += "</code></pre>"; break;
    case Kind::Paragraph: out += "</p>"; break;
  }
}

std::string inline_html(const el::text_spec::TextSpec& spec, std::uint64_t start, std::uint64_t end) {
  const std::string_view text = spec.text;
  start = std::min<std::uint64_t>(start, text.size());
  end = std::min<std::uint64_t>(end, text.size());
  const auto& links = spec.cold->links;
  const auto& strikes = spec.cold->strikes;
  std::vector<std::uint64_t> cuts{start, end};
  for (const auto& s : spec.spans) cuts.insert(cuts.end(), {s.range.start, s.range.end});
  for (const auto& l : links) cuts.insert(cuts.end(), {l.range.start, l.range.end});
  for (const auto& [a, b] : strikes) cuts.insert(cuts.end(), {a, b});
  std::erase_if(cuts, [&](std::uint64_t c) { return c < start || c > end || !ch_boundary(text, c); });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const bool base_italic = spec.style.font_style.tag() != 0;
  const bool base_bold = spec.style.weight >= 600;
  std::string out;
  std::optional<std::string> open_link;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::uint64_t a = cuts[k], b = cuts[k + 1];
    const auto src = spec.copy_slice(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    if (!src || src->empty()) continue;
    const auto covers = [&](std::uint64_t s, std::uint64_t e) { return s <= a && b <= e; };
    std::optional<std::string_view> url;
    for (const auto& l : links)
      if (covers(l.range.start, l.range.end)) {
        if (ch_link_accepted(l.id)) url = l.id;
        break;
      }
    if (url != (open_link ? std::optional<std::string_view>(*open_link) : std::nullopt)) {
      if (open_link) out += "</a>";
      open_link.reset();
      if (url) {
        out += "<a href=\"" + escape(*url) + "\">";
        open_link = std::string(*url);
      }
    }
    std::string seg;
    for (const char c : escape(*src)) {
      if (c == '\n') seg += "<br>";
      else seg += c;
    }
    bool mono = false, italic = false, bold = false;
    for (const auto& s : spec.spans)
      if (covers(s.range.start, s.range.end)) {
        mono |= s.mono;
        italic |= s.italic;
        bold |= s.weight && *s.weight >= 600;
      }
    const bool struck = std::any_of(strikes.begin(), strikes.end(), [&](const auto& r) { return covers(r.first, r.second); });
    if (mono) seg = "<code>" + seg + "</code>";
    if (struck) seg = "<s>" + seg + "</s>";
    if (italic && !base_italic) seg = "<em>" + seg + "</em>";
    if (bold && !base_bold) seg = "<strong>" + seg + "</strong>";
    out += seg;
  }
  if (open_link) out += "</a>";
  return out;
}

}  // namespace veda::runtime::selection::selectable::copy_html
