// Printer: the tree back to text. Parsed parts print as they were written; parts made by the
// program take the default layout of a hand-written file.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include <base/panic.hpp>

#include "access.hpp"

namespace tomledit {

using detail::Access;

namespace {

// Length of a valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr std::uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool valid(const Datetime& d) {
  if (!d.date && !d.time) return false;
  if (d.date) {
    const Date& x = *d.date;
    static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (x.year % 4 == 0 && x.year % 100 != 0) || x.year % 400 == 0;
    if (x.year < 0 || x.year > 9999 || x.month < 1 || x.month > 12 || x.day < 1 ||
        x.day > (x.month == 2 && !leap ? 28 : DAYS[x.month - 1]))
      return false;
  }
  if (d.time) {
    const Time& t = *d.time;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
        t.nanosecond >= 1000000000)
      return false;
  }
  return !d.offset_minutes || (*d.offset_minutes > -24 * 60 && *d.offset_minutes < 24 * 60);
}

std::string format_datetime(const Datetime& d) {
  // A date that TOML cannot hold would make the whole file unreadable.
  if (!valid(d)) base::panic("tomledit: date or time out of range");
  std::string out;
  if (d.date) out += fmt::format("{:04}-{:02}-{:02}", d.date->year, d.date->month, d.date->day);
  if (d.date && d.time) out += 'T';
  if (d.time) {
    out += fmt::format("{:02}:{:02}:{:02}", d.time->hour, d.time->minute, d.time->second);
    if (d.time->nanosecond) {
      std::string frac = fmt::format("{:09}", d.time->nanosecond);
      while (frac.back() == '0') frac.pop_back();
      out += '.' + frac;
    }
  }
  if (d.date && d.time && d.offset_minutes) {
    int m = *d.offset_minutes;
    if (m == 0) {
      out += 'Z';
    } else {
      out += m < 0 ? '-' : '+';
      m = std::abs(m);
      out += fmt::format("{:02}:{:02}", m / 60, m % 60);
    }
  }
  return out;
}

std::string format_float(double f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", f);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

namespace {

bool plain_char(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Runs of printable ASCII go in one piece.
    std::size_t run = i;
    while (run < text.size() && plain_char(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", c);
      ++i;
      continue;
    }
    std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\uFFFD";  // a byte that cannot be written in TOML
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  out += '"';
}

}  // namespace

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string format_key(std::string_view name) {
  bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return bare ? std::string(name) : quote_string(name);
}

void detail::append_scalar(std::string& out, const Value& v) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          append_quoted(out, x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          fmt::format_to(std::back_inserter(out), "{}", x);
        } else if constexpr (std::is_same_v<T, double>) {
          out += format_float(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, detail::Box<Datetime>>) {
          out += format_datetime(*x);
        }
      },
      Access::data(v));
}

std::string detail::format_scalar(const Value& v) {
  std::string out;
  append_scalar(out, v);
  return out;
}

namespace {

class Printer {
 public:
  explicit Printer(const Document& doc) : doc_(doc) {}

  std::string run() {
    // Edits seldom change the size much: room for the parsed text and a little more.
    const std::size_t hint = Access::parsed_size(doc_);
    out_.reserve(hint + hint / 8 + 64);
    if (doc_.byte_order_mark()) out_ += detail::BYTE_ORDER_MARK;
    start_ = out_.size();
    body(doc_.root());
    const std::size_t after_root = out_.size();
    std::vector<const Key*> path;
    // A parsed document lists its tables in order already: each is printed as the walk
    // meets it, while its entries are still in cache. Only tables out of order (made by
    // the program, or written before their parent's siblings) need the sorted pass.
    std::int64_t last = 0;
    std::optional<std::int64_t> previous;
    if (!stream(doc_.root(), path, last, previous)) {
      out_.resize(after_root);
      path.clear();
      std::vector<Headed> tables;
      last = 0;
      walk(doc_.root(), path, tables, last);
      auto by_position = [](const Headed& a, const Headed& b) { return a.position < b.position; };
      std::stable_sort(tables.begin(), tables.end(), by_position);
      for (const Headed& h : tables) header(*h.table, paths_.data() + h.path_at, h.path_size, h.aot), body(*h.table);
    }
    if (!doc_.trailing().empty()) {
      line_start();
      out_ += doc_.trailing();
    }
    return std::move(out_);
  }

 private:
  // Key paths and ancestor lists live in shared pools; each record holds its run.
  struct Headed {
    std::int64_t position;
    const Table* table;
    std::size_t path_at;
    std::size_t path_size;
    bool aot;
  };
  struct Leaf {
    std::uint64_t seq;
    const Entry* entry;
    std::size_t ancestors_at;
    std::size_t ancestors_size;
  };

  const Document& doc_;
  std::string out_;
  std::vector<const Key*> paths_;
  std::vector<const Entry*> ancestors_;
  std::vector<const Entry*> anc_;  // the dotted tables above the leaf being collected
  std::vector<Leaf> leaves_;  // a stack: an inline table's leaves go above its line's
  std::size_t start_ = 0;  // where the document's own text begins, after a byte-order mark

  bool nothing_written() const { return out_.size() == start_; }

  // A decoration part, or the default text when it is absent.
  void put(const std::optional<std::string>& part, std::string_view fallback) {
    if (part) {
      out_ += *part;
    } else {
      out_ += fallback;
    }
  }
  void put(const Text& part, std::string_view fallback) { out_ += part ? part.view() : fallback; }

  // Lines always start after a line end; one is added after a last line that had none.
  void line_start() {
    if (!nothing_written() && out_.back() != '\n') out_ += doc_.newline();
  }

  static bool has_leaves(const TableLike& t) {
    for (const Entry& e : t.entries()) {
      if (e.item.is_value()) return true;
      if (const Table* sub = e.item.as_table(); sub && sub->dotted() && has_leaves(*sub)) return true;
    }
    return false;
  }

  void walk(const Table& t, std::vector<const Key*>& path, std::vector<Headed>& out, std::int64_t& last) {
    for (const Entry& e : t.entries()) {
      path.push_back(&e.key);
      if (const Table* sub = e.item.as_table()) {
        // An emptied dotted or implicit table has no line left to show it; it takes a header.
        bool headed = sub->empty() || (!sub->dotted() && (!sub->implicit() || has_leaves(*sub)));
        if (headed) {
          last = sub->position().value_or(last);
          out.push_back({last, sub, paths_.size(), path.size(), false});
          paths_.insert(paths_.end(), path.begin(), path.end());
        }
        walk(*sub, path, out, last);
      } else if (const ArrayOfTables* arr = e.item.as_array_of_tables()) {
        for (const Table& el : *arr) {
          last = el.position().value_or(last);
          out.push_back({last, &el, paths_.size(), path.size(), true});
          paths_.insert(paths_.end(), path.begin(), path.end());
          walk(el, path, out, last);
        }
      }
      path.pop_back();
    }
  }

  // Prints each headed table as it is met; false (with the walk abandoned) as soon as a
  // table's position comes before the one printed last.
  bool stream(const Table& t, std::vector<const Key*>& path, std::int64_t& last,
              std::optional<std::int64_t>& previous) {
    auto emit = [&](const Table& table, bool aot) {
      last = table.position().value_or(last);
      if (previous && last < *previous) return false;
      previous = last;
      header(table, path.data(), path.size(), aot);
      body(table);
      return true;
    };
    for (const Entry& e : t.entries()) {
      path.push_back(&e.key);
      if (const Table* sub = e.item.as_table()) {
        bool headed = sub->empty() || (!sub->dotted() && (!sub->implicit() || has_leaves(*sub)));
        if (headed && !emit(*sub, false)) return false;
        if (!stream(*sub, path, last, previous)) return false;
      } else if (const ArrayOfTables* arr = e.item.as_array_of_tables()) {
        for (const Table& el : *arr) {
          if (!emit(el, true) || !stream(el, path, last, previous)) return false;
        }
      }
      path.pop_back();
    }
    return true;
  }

  // A line end as parsed, or the document's for a line the program made.
  void put_eol(detail::LineEnd eol) {
    switch (eol) {
      case detail::LineEnd::Default: out_ += doc_.newline(); break;
      case detail::LineEnd::None: break;
      case detail::LineEnd::Lf: out_ += '\n'; break;
      case detail::LineEnd::CrLf: out_ += "\r\n"; break;
    }
  }

  void key_name(const Key& k) {
    if (const std::string* w = Access::written(k)) {
      out_ += *w;
    } else {
      out_ += format_key(k.name());
    }
  }

  void key_text(const Key& k, std::string_view default_prefix, std::string_view default_suffix) {
    put(k.decor().prefix, default_prefix);
    key_name(k);
    put(k.decor().suffix, default_suffix);
  }

  void header(const Table& t, const Key* const* path, std::size_t path_size, bool aot) {
    line_start();
    put(t.decor().prefix, nothing_written() ? std::string_view() : std::string_view(doc_.newline()));
    out_ += aot ? "[[" : "[";
    const auto& written = Access::header_keys(t);
    bool same = written.size() == path_size;
    for (std::size_t i = 0; same && i < written.size(); ++i) same = written[i].name() == path[i]->name();
    for (std::size_t i = 0; i < path_size; ++i) {
      if (i) out_ += '.';
      if (same) {
        key_text(written[i], "", "");
      } else {
        out_ += format_key(path[i]->name());
      }
    }
    out_ += aot ? "]]" : "]";
    put(t.decor().suffix, "");
    put_eol(Access::eol(t));
  }

  void leaves(const TableLike& t, std::vector<const Entry*>& anc, std::vector<Leaf>& out, std::uint64_t& last,
              bool inline_) {
    for (const Entry& e : t.entries()) {
      const TableLike* sub = nullptr;
      if (inline_) {
        if (e.item.is_table() || e.item.is_array_of_tables())
          base::panic("tomledit: an inline table holds only values");
        const Value* v = e.item.as_value();
        const InlineTable* it = v ? v->as_inline_table() : nullptr;
        if (it && it->dotted() && !it->empty()) sub = it;  // an empty one prints as "{}"
      } else if (const Table* tt = e.item.as_table(); tt && tt->dotted()) {
        sub = tt;
      }
      if (sub) {
        anc.push_back(&e);
        leaves(*sub, anc, out, last, inline_);
        anc.pop_back();
      } else if (e.item.is_value()) {
        last = Access::seq(e) ? Access::seq(e) : last;
        out.push_back({last, &e, ancestors_.size(), anc.size()});
        ancestors_.insert(ancestors_.end(), anc.begin(), anc.end());
      }
    }
  }

  // Pushes the table's leaves in line order onto `leaves_` and gives where they start;
  // the caller pops them (and their ancestors) when done.
  struct Mark {
    std::size_t leaves;
    std::size_t ancestors;
  };
  Mark sorted_leaves(const TableLike& t, bool inline_) {
    const Mark mark{leaves_.size(), ancestors_.size()};
    const std::size_t at = mark.leaves;
    // No walk of leaves is under way when another starts: inline tables are printed after.
    anc_.clear();
    std::uint64_t last = 0;
    leaves(t, anc_, leaves_, last, inline_);
    auto by_seq = [](const Leaf& a, const Leaf& b) { return a.seq < b.seq; };
    auto first = leaves_.begin() + static_cast<std::ptrdiff_t>(at);
    if (!std::is_sorted(first, leaves_.end(), by_seq)) std::stable_sort(first, leaves_.end(), by_seq);
    return mark;
  }

  void pop_leaves(Mark mark) {
    leaves_.resize(mark.leaves);
    ancestors_.resize(mark.ancestors);
  }

  // The keys of one leaf: "a.b.c" with the spacing written on that line, or defaults.
  // `first_prefix` is the default text before the first segment.
  void leaf_keys(const Leaf& l, std::string_view first_prefix) {
    const auto& written = Access::line_path(*l.entry);
    // A copy of the run's start: printing an inline table below grows the pool.
    const std::size_t anc_at = l.ancestors_at;
    const std::size_t anc_size = l.ancestors_size;
    auto ancestor = [&](std::size_t i) { return ancestors_[anc_at + i]; };
    bool same = written.size() == anc_size;
    for (std::size_t i = 0; same && i < written.size(); ++i) same = written[i].name() == ancestor(i)->key.name();
    const Key& leaf = l.entry->key;
    const Value* v = l.entry->item.as_value();
    if (v && v->as_inline_table() && v->as_inline_table()->dotted() && anc_size == 0) {
      // An emptied dotted table: its key's spacing was written for a following dot.
      put(leaf.decor().prefix, first_prefix);
      key_name(leaf);
      out_ += ' ';
      return;
    }
    if (anc_size == 0) {
      key_text(leaf, first_prefix, " ");
      return;
    }
    for (std::size_t i = 0; i < anc_size; ++i) {
      if (same) {
        key_text(written[i], i == 0 ? first_prefix : "", "");
      } else {
        // A new line under an existing dotted table: the leaf's prefix leads the line.
        const Key& k = ancestor(i)->key;
        if (i == 0) put(leaf.decor().prefix, first_prefix);
        key_name(k);
      }
      out_ += '.';
    }
    if (same) {
      key_text(leaf, "", " ");
    } else {
      key_name(leaf);
      put(leaf.decor().suffix, " ");
    }
  }

  void body(const Table& t) {
    const Mark mark = sorted_leaves(t, false);
    const std::size_t at = mark.leaves;
    const std::size_t end = leaves_.size();
    for (std::size_t i = at; i < end; ++i) {
      const Leaf l = leaves_[i];  // a copy: inline tables below push onto the stack
      line_start();
      leaf_keys(l, "");
      out_ += '=';
      value(*l.entry->item.as_value(), " ", "");
      put_eol(Access::eol(*l.entry));
    }
    pop_leaves(mark);
  }

  void value(const Value& v, std::string_view default_prefix, std::string_view default_suffix) {
    put(v.decor().prefix, default_prefix);
    if (const Array* a = v.as_array()) {
      array(*a);
    } else if (const InlineTable* t = v.as_inline_table()) {
      inline_table(*t);
    } else if (const std::string* w = Access::written(v)) {
      out_ += *w;
    } else {
      detail::append_scalar(out_, v);
    }
    put(v.decor().suffix, default_suffix);
  }

  void array(const Array& a) {
    out_ += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      value(a[i], i ? " " : "", "");
    }
    if (a.trailing_comma() && !a.empty()) out_ += ',';
    put(a.trailing(), "");
    out_ += ']';
  }

  void inline_table(const InlineTable& t) {
    out_ += '{';
    const Mark mark = sorted_leaves(t, true);
    const std::size_t at = mark.leaves;
    const std::size_t count = leaves_.size() - at;
    for (std::size_t i = 0; i < count; ++i) {
      const Leaf l = leaves_[at + i];  // a copy: nested tables push onto the stack
      if (i) out_ += ',';
      leaf_keys(l, " ");
      out_ += '=';
      value(*l.entry->item.as_value(), " ", i + 1 == count ? " " : "");
    }
    pop_leaves(mark);
    put(t.trailing(), "");
    out_ += '}';
  }
};

}  // namespace

std::string Document::to_string() const { return Printer(*this).run(); }

}  // namespace tomledit
