#include "text_util.hpp"

#include <dudo_veru/html/parse.hpp>
#include <dudo_veru/html/util.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <unordered_map>

namespace dudo_veru::html::parse {

namespace {

using rivi_rodu::block::Block;

bool is_c0c1(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool kind_only(const model::Mark& m) { return m.tag() < 5; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = util::decode(s, 0, cp);
    if (!util::is_white(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t p = util::prev_scalar(s, s.size());
    char32_t cp = 0;
    util::decode(s, p, cp);
    if (!util::is_white(cp)) break;
    s.remove_suffix(s.size() - p);
  }
  return s;
}

bool has_non_white(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    i += util::decode(s, i, cp);
    if (!util::is_white(cp)) return true;
  }
  return false;
}

bool is_block_name(std::string_view n) {
  static const char* names[] = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre"};
  return std::any_of(std::begin(names), std::end(names), [&](const char* x) { return n == x; });
}

bool is_void_name(std::string_view n) {
  static const char* names[] = {"area", "base", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
  return std::any_of(std::begin(names), std::end(names), [&](const char* x) { return n == x; });
}

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) { blocks_.push_back({}); }

  TextEdit run() {
    std::size_t pos = 0;
    while (pos < in_.size()) {
      if (in_[pos] != '<') {
        const std::size_t lt = std::min(in_.find('<', pos), in_.size());
        const std::string decoded = decode_entities(in_.substr(pos, lt - pos));
        text_run(decoded);
        pos = lt;
        continue;
      }
      if (in_.substr(pos, 4) == "<!--") {
        const std::size_t close = in_.find("-->", pos + 4);
        if (close == std::string_view::npos) break;
        pos = close + 3;
        continue;
      }
      if (in_.substr(pos, 2) == "<!" || in_.substr(pos, 2) == "<?") {
        const std::size_t gt = in_.find('>', pos + 2);
        if (gt == std::string_view::npos) break;
        pos = gt + 1;
        continue;
      }
      const std::size_t gt = in_.find('>', pos + 1);
      if (gt == std::string_view::npos) {
        // An unterminated tag is literal text, read by the same rules as any other text.
        const std::string decoded = decode_entities(in_.substr(pos));
        text_run(decoded);
        break;
      }
      pos = tag(in_.substr(pos + 1, gt - pos - 1), gt + 1);
    }
    return finish();
  }

 private:
  // ---- blocks and lines ----------------------------------------------------------------
  Block context_block() const {
    if (pre_ > 0) return {4, 0};
    if (items_ > 0 && !lists_.empty()) {
      const auto level = static_cast<std::uint8_t>(std::min<std::size_t>(lists_.size() - 1, 3));
      return {static_cast<std::uint8_t>(lists_.back() == ListKind::Unordered ? 1 : 2), level};
    }
    if (quotes_ > 0) return {3, 0};
    return {0, 0};
  }

  // Ends every active mark at the text's end (recorded unless told not), then restarts them.
  void cut_marks(bool record) {
    for (auto& a : active_) {
      if (record && a.start < text_.size()) marks_.push_back({a.mark, a.start, text_.size()});
    }
  }
  void restart_marks() {
    for (auto& a : active_) a.start = text_.size();
  }

  void new_line(Block b, bool record) {
    cut_marks(record && pre_ == 0);
    text_.push_back('\n');
    blocks_.push_back(b);
    restart_marks();
  }

  void start_block(Block b) {
    if ((!started_ || line_open_) && !line_has_text_) {
      blocks_.back() = b;
      started_ = line_open_ = true;
      return;
    }
    new_line(b, true);
    started_ = line_open_ = true;
    line_has_text_ = false;
  }

  // ---- breaks --------------------------------------------------------------------------
  bool break_matches() const { return pending_ && pending_len_ == text_.size() && pending_blocks_ == blocks_.size(); }

  void break_to_line() {
    cut_marks(true);
    text_.push_back('\n');
    blocks_.push_back(blocks_.back());
    soft_.push_back(static_cast<std::uint32_t>(blocks_.size() - 1));
    restart_marks();
  }

  void br() {
    if (pre_ > 0) {
      restart_marks();
      text_.push_back('\n');
      blocks_.push_back(blocks_.back());
      restart_marks();
      pending_ = false;
      line_has_text_ = false;
      return;
    }
    if (break_matches()) {
      break_to_line();
      started_ = line_open_ = true;
    }
    pending_ = true;
    pending_len_ = text_.size();
    pending_blocks_ = blocks_.size();
    started_ = line_open_ = line_has_text_ = true;
  }

  // ---- text ----------------------------------------------------------------------------
  void text_run(std::string_view run) {
    if (run.empty()) return;
    const bool visible = has_non_white(run);
    if (pre_ == 0) {
      // 5. Implicit lines.
      if (!line_open_) {
        if (visible) {
          if (!started_) {
            blocks_.back() = context_block();
            started_ = line_open_ = true;
          } else if (line_has_text_) {
            new_line(context_block(), true);
            started_ = line_open_ = true;
            line_has_text_ = false;
          }
        } else if (!started_ || line_has_text_) {
          return;  // white space between blocks never becomes text
        }
      }
      // 8. A pending break. A no-break space after it is the next line's text, as a browser
      // shows it, not white space to skip.
      if (pending_) {
        if (visible || run.find("\xC2\xA0") != std::string_view::npos) {
          if (break_matches()) break_to_line();
          pending_ = false;
        } else if (break_matches()) {
          return;
        } else {
          pending_ = false;
        }
      }
      normal_text(run);
    } else {
      pre_text(run);
    }
  }

  void normal_text(std::string_view run) {
    for (std::size_t i = 0; i < run.size();) {
      char32_t cp = 0;
      const std::size_t n = util::decode(run, i, cp);
      const std::string_view ch = run.substr(i, n);
      i += n;
      if (cp != 0xA0 && util::is_white(cp)) {
        if (text_.empty() || text_.view().back() == ' ' || text_.view().back() == '\n') continue;
        text_.push_back(' ');
      } else if (is_c0c1(cp)) {
        continue;
      } else {
        text_.append(ch);
      }
      started_ = line_open_ = line_has_text_ = true;
    }
  }

  void pre_text(std::string_view run) {
    for (std::size_t i = 0; i < run.size();) {
      char32_t cp = 0;
      const std::size_t n = util::decode(run, i, cp);
      const std::string_view ch = run.substr(i, n);
      i += n;
      if (cp == '\r' || cp == '\n') {
        const bool crlf = cp == '\r' && i < run.size() && run[i] == '\n';
        if (crlf) ++i;
        if ((cp == '\n' || crlf) && line_open_ && !line_has_text_) {
          line_open_ = false;
          continue;
        }
        text_.push_back('\n');
        blocks_.push_back({4, 0});
        started_ = true;
        line_open_ = line_has_text_ = false;
        continue;
      }
      if (cp != '\t' && is_c0c1(cp)) continue;
      text_.append(ch);
      started_ = line_has_text_ = true;
      line_open_ = false;
    }
  }

  // ---- marks ---------------------------------------------------------------------------
  void end_active(std::size_t index) {
    const ActiveMark a = active_[index];
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
    if (a.start < text_.size() && pre_ == 0) marks_.push_back({a.mark, a.start, text_.size()});
  }

  std::ptrdiff_t find_kind(std::uint8_t kind) const {
    for (std::size_t i = 0; i < active_.size(); ++i)
      if (active_[i].mark.tag() == kind) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }

  void apply(const std::vector<model::Mark>& add, const std::vector<model::Mark>& remove, TagFrame& f) {
    for (const auto& r : remove) {
      const auto i = find_kind(r.tag());
      if (i < 0) continue;
      f.suppressed.push_back(active_[static_cast<std::size_t>(i)].mark);
      end_active(static_cast<std::size_t>(i));
    }
    for (const auto& a : add) {
      const auto i = find_kind(a.tag());
      if (i < 0) {
        active_.push_back({a, text_.size()});
        f.opened.push_back(a);
        continue;
      }
      if (kind_only(a) || active_[static_cast<std::size_t>(i)].mark == a) continue;
      f.suppressed.push_back(active_[static_cast<std::size_t>(i)].mark);
      end_active(static_cast<std::size_t>(i));
      active_.push_back({a, text_.size()});
      f.opened.push_back(a);
    }
  }

  void close_marks(const TagFrame& f) {
    for (auto it = f.opened.rbegin(); it != f.opened.rend(); ++it) {
      for (std::size_t i = active_.size(); i-- > 0;) {
        if (active_[i].mark == *it) {
          end_active(i);
          break;
        }
      }
    }
    for (const auto& s : f.suppressed) {
      if (find_kind(s.tag()) >= 0) continue;
      active_.push_back({s, text_.size()});
    }
  }

  // ---- tags ----------------------------------------------------------------------------
  std::size_t tag(std::string_view raw, std::size_t after) {
    std::string_view t = trim_unicode(raw);
    if (t.empty()) return after;
    const bool closing = t.front() == '/';
    const bool self_closing = t.back() == '/';
    while (!t.empty() && t.front() == '/') t.remove_prefix(1);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    t = trim_unicode(t);
    std::size_t ne = 0;
    while (ne < t.size()) {
      char32_t cp = 0;
      const std::size_t n = util::decode(t, ne, cp);
      if (util::is_white(cp) || cp == '/') break;
      ne += n;
    }
    const std::string name = ascii_lower(t.substr(0, ne));
    const std::string_view attrs = t.substr(ne);
    if (closing) {
      close_tag(name);
      return after;
    }
    return open_tag(name, attrs, self_closing, after);
  }

  std::size_t open_tag(const std::string& name, std::string_view attrs, bool self_closing, std::size_t after) {
    // 3.1
    if (name == "br") {
      br();
      return after;
    }
    // 3.2 Elements whose content is never text.
    if (name == "head" || name == "script" || name == "style") {
      if (self_closing) return after;
      const std::string needle = "</" + name;
      for (std::size_t i = after; i + needle.size() <= in_.size(); ++i) {
        if (in_[i] != '<' || in_[i + 1] != '/') continue;
        if (ascii_lower(in_.substr(i, needle.size())) != needle) continue;
        const std::size_t gt = in_.find('>', i + needle.size());
        return gt == std::string_view::npos ? in_.size() : gt + 1;
      }
      return in_.size();
    }
    // 3.3-3.4
    const bool is_void = self_closing || is_void_name(name);
    if (!is_void && frames_.size() >= MAX_FRAMES) return after;
    // 3.5 Block effects.
    if (name == "ul" || name == "ol") {
      lists_.push_back(name == "ul" ? ListKind::Unordered : ListKind::Ordered);
      if (line_has_text_) line_open_ = false;
    } else if (name == "li") {
      ++items_;
      start_block(context_block());
    } else if (name == "blockquote") {
      ++quotes_;
      start_block(context_block());
    } else if (name == "pre") {
      ++pre_;
      start_block({4, 0});
    } else if (name == "p" || name == "div" || is_heading(name)) {
      start_block(context_block());
    }
    // 3.6 Marks.
    std::vector<model::Mark> add, remove;
    if (name == "b" || name == "strong" || is_heading(name)) add.push_back({model::Mark::Bold{}});
    else if (name == "i" || name == "em") add.push_back({model::Mark::Italic{}});
    else if (name == "u" || name == "ins") add.push_back({model::Mark::Underline{}});
    else if (name == "s" || name == "strike" || name == "del") add.push_back({model::Mark::Strike{}});
    else if (name == "code" && pre_ == 0) add.push_back({model::Mark::Code{}});
    else if (name == "a") {
      if (auto href = extract_attr(attrs, "href"); href && is_safe_href(*href)) {
        const std::string_view trimmed = trim_unicode(*href);
        add.push_back({model::Mark::Link{std::string(trimmed)}});
      }
    } else if (name == "span") {
      if (auto pill = extract_attr(attrs, "data-pill")) add.push_back({model::Mark::Pill{std::move(*pill)}});
    }
    if (auto style = extract_attr(attrs, "style")) parse_style_marks(*style, add, remove);
    std::erase_if(add, [&](const model::Mark& a) {
      return std::any_of(remove.begin(), remove.end(), [&](const model::Mark& r) { return r.tag() == a.tag(); });
    });
    // 3.7-3.8
    TagFrame f{name, {}, {}};
    apply(add, remove, f);
    if (!is_void) {
      ++counts_[name];
      frames_.push_back(std::move(f));
    }
    return after;
  }

  void close_tag(const std::string& name) {
    const auto it = counts_.find(name);
    if (it == counts_.end() || it->second == 0) return;
    bool block = false;
    while (!frames_.empty()) {
      TagFrame f = std::move(frames_.back());
      frames_.pop_back();
      --counts_[f.name];
      close_marks(f);
      if (f.name == "ul" || f.name == "ol") {
        if (!lists_.empty()) lists_.pop_back();
      } else if (f.name == "li") {
        if (items_ > 0) --items_;
      } else if (f.name == "blockquote") {
        if (quotes_ > 0) --quotes_;
      } else if (f.name == "pre") {
        if (pre_ > 0) --pre_;
      }
      block = block || is_block_name(f.name);
      if (f.name == name) break;
    }
    if (block) line_open_ = false;
  }

  // ---- 11. the end ---------------------------------------------------------------------
  TextEdit finish() {
    if (pre_ == 0)
      for (const auto& a : active_)
        if (a.start < text_.size()) marks_.push_back({a.mark, a.start, text_.size()});
    const bool last_soft = !soft_.empty() && soft_.back() == blocks_.size() - 1;
    if (blocks_.size() > 1 && blocks_.back().kind == 4 && !text_.empty() && text_.view().back() == '\n' && !last_soft) {
      text_.erase(text_.size() - 1, 1);
      blocks_.pop_back();
    }
    std::vector<std::uint32_t> soft = std::move(soft_);
    std::erase_if(soft, [&](std::uint32_t i) { return i == 0 || i >= blocks_.size(); });
    TextEdit e = TextEdit::from_parts(std::move(text_), std::move(marks_), std::move(blocks_));
    e.soft_breaks = std::move(soft);
    return e;
  }

  std::string_view in_;
  Wiped text_;  // clipboard text is wiped like typed text
  std::vector<model::MarkRange> marks_;
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> soft_;
  std::vector<TagFrame> frames_;
  std::unordered_map<std::string, std::size_t> counts_;
  std::vector<ActiveMark> active_;
  std::vector<ListKind> lists_;
  std::size_t quotes_ = 0, items_ = 0, pre_ = 0;
  bool started_ = false, line_open_ = false, line_has_text_ = false;
  bool pending_ = false;
  std::size_t pending_len_ = 0, pending_blocks_ = 0;
};

}  // namespace

TextEdit parse_html(std::string_view html) { return Reader(html).run(); }

}  // namespace dudo_veru::html::parse

namespace dudo_veru {

TextEdit TextEdit::from_html(std::string_view html) {
  TextEdit e = html::parse::parse_html(html);
  e.rich = true;
  return e;
}

}  // namespace dudo_veru
