#include "text_util.hpp"

#include <dudo_veru/html/serialize.hpp>
#include <dudo_veru/html/util.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru::html::serialize {

namespace {

// Outermost first: link, bold, italic, underline, strike, code.
int nesting(const model::Mark& m) {
  switch (m.tag()) {
    case 5: return 0;
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    default: return 6;
  }
}

void open_tag(const model::Mark& m, std::string& out) {
  switch (m.tag()) {
    case 5:
      out += "<a href=\"";
      escape_html(std::get<model::Mark::Link>(m.v).address, out);
      out += "\">";
      break;
    case 0: out += "<strong>"; break;
    case 1: out += "<em>"; break;
    case 2: out += "<u>"; break;
    case 3: out += "<s>"; break;
    case 4: out += "<code>"; break;
    default: break;
  }
}

void close_tag(const model::Mark& m, std::string& out) {
  switch (m.tag()) {
    case 5: out += "</a>"; break;
    case 0: out += "</strong>"; break;
    case 1: out += "</em>"; break;
    case 2: out += "</u>"; break;
    case 3: out += "</s>"; break;
    case 4: out += "</code>"; break;
    default: break;
  }
}

struct Written {
  model::ParagraphInfo p;  // start and end clipped
  std::size_t index = 0;   // into the model's paragraphs
};

bool is_list(std::uint8_t k) { return k == 1 || k == 2; }

// A <br> right before the end of a block adds no line (as in browsers): a block whose last
// soft line is empty ends in a second one.
void close_soft_lines(const std::vector<model::ParagraphInfo>& written, std::size_t first, std::size_t end,
                      std::string& out) {
  if (end > first && written[end - 1].start == written[end - 1].end) out += "<br>";
}

}  // namespace

void serialize_marks(const TextEdit& m, std::size_t start, std::size_t end, std::string& out) {
  const std::string_view t = m.text.view();
  std::vector<const model::MarkRange*> cands;
  for (const auto& r : m.marks)
    if (r.start < end && r.end > start && !util::is_pill(r)) cands.push_back(&r);
  if (cands.empty()) {
    escape_html(t.substr(start, end - start), out);
    return;
  }
  std::vector<std::size_t> bounds{start, end};
  for (const auto* r : cands) {
    bounds.push_back(std::clamp(r->start, start, end));
    bounds.push_back(std::clamp(r->end, start, end));
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<const model::MarkRange*> open;
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::size_t a = bounds[i], b = bounds[i + 1];
    std::erase_if(open, [&](const model::MarkRange* r) { return r->end <= a; });
    while (next < cands.size() && cands[next]->start <= a) {
      if (cands[next]->end > a) open.push_back(cands[next]);
      ++next;
    }
    std::vector<const model::MarkRange*> sorted = open;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::MarkRange* x, const model::MarkRange* y) { return nesting(x->mark) < nesting(y->mark); });
    for (const auto* r : sorted) open_tag(r->mark, out);
    escape_html(t.substr(a, b - a), out);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) close_tag((*it)->mark, out);
  }
}

void serialize_inline(const TextEdit& m, std::size_t start, std::size_t end, std::string& out) {
  std::size_t at = start;
  for (const auto& r : m.marks) {
    if (!util::is_pill(r) || r.start < start || r.end > end || r.start < at) continue;
    if (at < r.start) serialize_marks(m, at, r.start, out);
    out += "<span data-pill=\"";
    escape_html(std::get<model::Mark::Pill>(r.mark.v).label, out);
    out += "\">";
    serialize_marks(m, r.start, r.end, out);
    out += "</span>";
    at = r.end;
  }
  if (at < end) serialize_marks(m, at, end, out);
}

std::vector<std::string> block_dirs(const TextEdit& m, const std::vector<model::ParagraphInfo>& written) {
  const std::string_view t = m.text.view();
  const auto all = m.paragraphs();
  std::vector<std::optional<rivi_rodu::direction::Direction>> resolved(all.size());
  std::optional<rivi_rodu::direction::Direction> last;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (m.direction) {
      resolved[i] = m.direction;
      continue;
    }
    if (const auto d = rivi_rodu::direction::Direction::of(t.substr(all[i].start, all[i].end - all[i].start))) last = d;
    resolved[i] = last;
  }
  bool rtl = false;
  for (const auto& w : written)
    if (w.kind != 4 && resolved[w.line] && resolved[w.line]->is_rtl()) rtl = true;
  std::vector<std::string> out;
  for (const auto& w : written) {
    if (!rtl) out.emplace_back();
    else if (w.kind == 4) out.emplace_back(" dir=\"ltr\"");
    else if (!resolved[w.line]) out.emplace_back();
    else out.emplace_back(resolved[w.line]->is_rtl() ? " dir=\"rtl\"" : " dir=\"ltr\"");
  }
  return out;
}

std::string serialize_html(const TextEdit& m, std::size_t start, std::size_t end) {
  const std::string_view t = m.text.view();
  const std::size_t len = t.size();
  const std::size_t s = std::min(start, len), e1 = std::min(end, len), e = std::max(e1, s);
  const bool empty_range = start >= e1;
  std::string out;
  if (empty_range && std::all_of(m.blocks.begin(), m.blocks.end(), [](const rivi_rodu::block::Block& b) { return b.kind == 0; }))
    return out;
  // 2. The written paragraphs, clipped.
  std::vector<model::ParagraphInfo> written;
  for (const auto& p : m.paragraphs()) {
    const std::size_t with_break = p.end < len ? p.end + 1 : p.end;
    if (!(p.start <= e && with_break >= s)) continue;
    const std::size_t cs = std::max(p.start, s), ce = std::min(p.end, e);
    if (cs > ce) continue;
    const bool inside = p.start >= s && p.end <= e;
    if (!(cs < ce || empty_range || inside)) continue;
    model::ParagraphInfo w = p;
    w.soft = p.soft && p.start > s;
    w.start = cs;
    w.end = ce;
    written.push_back(w);
  }
  const auto dirs = block_dirs(m, written);
  // 4. Blocks.
  std::vector<ListKind> stack;
  const auto close_lists = [&]() {
    while (!stack.empty()) {
      out += stack.back() == ListKind::Unordered ? "</ul>" : "</ol>";
      stack.pop_back();
    }
  };
  std::size_t i = 0;
  while (i < written.size()) {
    const auto& w = written[i];
    const std::string& dir = dirs[i];
    if (is_list(w.kind)) {
      const std::size_t level = std::min<std::size_t>(w.level, 3);
      const ListKind own = w.kind == 1 ? ListKind::Unordered : ListKind::Ordered;
      while (stack.size() > level + 1) {
        out += stack.back() == ListKind::Unordered ? "</ul>" : "</ol>";
        stack.pop_back();
      }
      if (stack.size() == level + 1 && stack.back() != own) {
        out += stack.back() == ListKind::Unordered ? "</ul>" : "</ol>";
        stack.pop_back();
      }
      while (stack.size() <= level) {
        const ListKind k = (stack.empty() || stack.size() == level) ? own : stack.back();
        out += k == ListKind::Unordered ? "<ul" : "<ol";
        out += dir;
        out += ">";
        stack.push_back(k);
      }
      out += "<li" + dir + ">";
      serialize_inline(m, w.start, w.end, out);
      ++i;
      const std::size_t first = i;
      while (i < written.size() && written[i].soft && written[i].kind == w.kind && written[i].level == w.level) {
        out += "<br>";
        serialize_inline(m, written[i].start, written[i].end, out);
        ++i;
      }
      close_soft_lines(written, first, i, out);
      out += "</li>";
      if (i >= written.size() || !is_list(written[i].kind)) close_lists();
      continue;
    }
    if (w.kind == 4) {
      out += "<pre" + dir + "><code>";
      std::string body;
      escape_html(t.substr(w.start, w.end - w.start), body);
      std::size_t last = i++;
      while (i < written.size() && written[i].kind == 4) {
        body += "\n";
        escape_html(t.substr(written[i].start, written[i].end - written[i].start), body);
        last = i++;
      }
      // The reader drops an empty last line at the end of the fragment, and a line feed
      // right after the tag: each gets a line feed of its own to drop.
      if (i == written.size() && written[last].start == written[last].end) body += "\n";
      if (body.starts_with('\n')) out += "\n";
      out += body;
      out += "</code></pre>";
      continue;
    }
    const bool quote = w.kind == 3;
    out += quote ? "<blockquote" : "<p";
    out += dir + ">";
    serialize_inline(m, w.start, w.end, out);
    ++i;
    const std::size_t first = i;
    while (i < written.size() && written[i].soft && (quote ? written[i].kind == 3 : written[i].kind == 0)) {
      out += "<br>";
      serialize_inline(m, written[i].start, written[i].end, out);
      ++i;
    }
    close_soft_lines(written, first, i, out);
    out += quote ? "</blockquote>" : "</p>";
  }
  close_lists();
  return out;
}

}  // namespace dudo_veru::html::serialize

namespace dudo_veru {

std::string TextEdit::selected_html() const {
  if (secure) return {};
  const auto [s, e] = range();
  if (s == e) return {};
  const TextEdit copy = synced();
  return html::serialize::serialize_html(copy, s, e);
}

}  // namespace dudo_veru
