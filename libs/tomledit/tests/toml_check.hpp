#pragma once
// Test helpers: an independent TOML reader checks what the document holds and prints.
#include <tomledit/document.hpp>

#include <cmath>
#include <string>

#include <toml++/toml.h>

namespace tomledit_test {

inline std::string compare(const tomledit::Item& ours, const toml::node& theirs, const std::string& at);

inline std::string compare_value(const tomledit::Value& v, const toml::node& n, const std::string& at) {
  using tomledit::ValueKind;
  auto bad = [&](const char* what) { return at + ": " + what; };
  switch (v.kind()) {
    case ValueKind::String:
      return n.is_string() && n.as_string()->get() == *v.as_string() ? "" : bad("string differs");
    case ValueKind::Integer:
      return n.is_integer() && n.as_integer()->get() == *v.as_integer() ? "" : bad("integer differs");
    case ValueKind::Float: {
      if (!n.is_floating_point()) return bad("not a float");
      double a = *v.as_float(), b = n.as_floating_point()->get();
      return (std::isnan(a) && std::isnan(b)) || a == b ? "" : bad("float differs");
    }
    case ValueKind::Boolean:
      return n.is_boolean() && n.as_boolean()->get() == *v.as_bool() ? "" : bad("boolean differs");
    case ValueKind::Datetime: {
      const tomledit::Datetime& d = *v.as_datetime();
      auto same_date = [](const tomledit::Date& a, const toml::date& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day;
      };
      auto same_time = [](const tomledit::Time& a, const toml::time& b) {
        return a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.nanosecond == b.nanosecond;
      };
      if (d.date && d.time) {
        if (!n.is_date_time()) return bad("not a date-time");
        const toml::date_time& t = n.as_date_time()->get();
        bool off = d.offset_minutes.has_value() == t.offset.has_value() &&
                   (!d.offset_minutes || *d.offset_minutes == t.offset->minutes);
        return same_date(*d.date, t.date) && same_time(*d.time, t.time) && off ? "" : bad("date-time differs");
      }
      if (d.date) return n.is_date() && same_date(*d.date, n.as_date()->get()) ? "" : bad("date differs");
      return n.is_time() && same_time(*d.time, n.as_time()->get()) ? "" : bad("time differs");
    }
    case ValueKind::Array: {
      const toml::array* a = n.as_array();
      const tomledit::Array& ours = *v.as_array();
      if (!a || a->size() != ours.size()) return bad("array differs in length");
      for (std::size_t i = 0; i < ours.size(); ++i)
        if (auto e = compare_value(ours[i], *a->get(i), at + "[" + std::to_string(i) + "]"); !e.empty()) return e;
      return "";
    }
    case ValueKind::InlineTable: {
      const toml::table* t = n.as_table();
      const tomledit::InlineTable& ours = *v.as_inline_table();
      if (!t || t->size() != ours.size()) return bad("inline table differs in size");
      for (const auto& e : ours.entries()) {
        const toml::node* sub = t->get(e.key.name());
        if (!sub) return bad("missing key");
        if (auto r = compare(e.item, *sub, at + "." + e.key.name()); !r.empty()) return r;
      }
      return "";
    }
  }
  return bad("unknown");
}

inline std::string compare_table(const tomledit::TableLike& ours, const toml::table& t, const std::string& at) {
  if (t.size() != ours.size()) return at + ": table differs in size";
  for (const auto& e : ours.entries()) {
    const toml::node* sub = t.get(e.key.name());
    if (!sub) return at + ": missing key " + e.key.name();
    if (auto r = compare(e.item, *sub, at + "." + e.key.name()); !r.empty()) return r;
  }
  return "";
}

inline std::string compare(const tomledit::Item& ours, const toml::node& theirs, const std::string& at) {
  if (const tomledit::Value* v = ours.as_value()) return compare_value(*v, theirs, at);
  if (const tomledit::Table* t = ours.as_table()) {
    if (!theirs.is_table()) return at + ": not a table";
    return compare_table(*t, *theirs.as_table(), at);
  }
  if (const tomledit::ArrayOfTables* a = ours.as_array_of_tables()) {
    const toml::array* arr = theirs.as_array();
    if (!arr || arr->size() != a->size()) return at + ": array of tables differs";
    for (std::size_t i = 0; i < a->size(); ++i) {
      const toml::node* el = arr->get(i);
      if (!el->is_table()) return at + ": element not a table";
      if (auto r = compare_table((*a)[i], *el->as_table(), at + "[" + std::to_string(i) + "]"); !r.empty())
        return r;
    }
    return "";
  }
  return at + ": none item";
}

// Empty when toml++ reads `text` as exactly the tree of `doc`; else what differs.
inline std::string check_against(const tomledit::Document& doc, const std::string& text) {
  try {
    toml::table t = toml::parse(text);
    return compare_table(doc.root(), t, "root");
  } catch (const toml::parse_error& e) {
    return std::string("toml++ refuses the text: ") + std::string(e.description());
  }
}

// Prints the document and checks the result both ways: toml++ reads it as the tree, and our
// own parser reads it back to the same text.
inline std::string print_and_check(const tomledit::Document& doc) {
  std::string text = doc.to_string();
  if (auto e = check_against(doc, text); !e.empty()) return e + "\n--- text ---\n" + text;
  auto again = tomledit::Document::parse(text);
  if (!again) return "reparse failed: " + again.error().message() + "\n--- text ---\n" + text;
  if (again->to_string() != text) return "reparse prints differently";
  return "";
}

inline bool toml_accepts(std::string_view text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

}  // namespace tomledit_test
