// Removal that keeps the comments which describe the surroundings rather than the item.
#include <velloran_agent/rules/comments.hpp>

#include <algorithm>

namespace velloran_agent::rules {
namespace comments {

void prepend_decor_comment(tomledit::Text& part, std::string_view block) { tomledit::prepend_comment(part, block); }

std::optional<std::string> merge_detached_comments(std::optional<std::string> a, std::optional<std::string> b) {
  if (a && b) return join_comment_prefix(*a, *b);
  return a ? std::move(a) : std::move(b);
}

std::optional<std::string> next_value_key_after(const tomledit::TableLike& table, std::string_view key) {
  return table.next_value_key_after(key);
}

namespace {

template <class Visit>
void each_header(tomledit::Table& table, const Visit& visit) {
  for (tomledit::Entry& e : table.entries()) {
    if (tomledit::Table* sub = e.item.as_table()) {
      if (!sub->implicit() && sub->position()) visit(*sub);
      each_header(*sub, visit);
    } else if (tomledit::ArrayOfTables* arr = e.item.as_array_of_tables()) {
      for (tomledit::Table& el : *arr) {
        if (el.position()) visit(el);
        each_header(el, visit);
      }
    }
  }
}

}  // namespace

std::optional<std::int64_t> min_table_position(const tomledit::Table& table, bool after, std::int64_t bound) {
  std::optional<std::int64_t> best;
  each_header(const_cast<tomledit::Table&>(table), [&](tomledit::Table& t) {
    const std::int64_t p = *t.position();
    if (after && p <= bound) return;
    if (!best || p < *best) best = p;
  });
  return best;
}

tomledit::Table* find_table_at_position_mut(tomledit::Table& table, std::int64_t position) {
  tomledit::Table* found = nullptr;
  each_header(table, [&](tomledit::Table& t) {
    if (!found && t.position() == position) found = &t;
  });
  return found;
}

void collect_detached_table_comments(const tomledit::Table& table, Collected& list) {
  if (!table.implicit()) {
    if (auto block = detached_comments(table.decor().prefix.view())) list.emplace_back(table.position(), *block);
  }
  for (const tomledit::Entry& e : table.entries()) {
    if (e.item.is_value()) {
      if (auto block = detached_comments(e.line_leading().view())) list.emplace_back(table.position(), *block);
    } else if (const tomledit::Table* sub = e.item.as_table()) {
      collect_detached_table_comments(*sub, list);
    } else if (const tomledit::ArrayOfTables* arr = e.item.as_array_of_tables()) {
      for (const tomledit::Table& el : *arr) collect_detached_table_comments(el, list);
    }
  }
}

std::optional<std::string> remove_table_key(tomledit::Table& table, std::string_view key) {
  std::optional<std::string> block;
  std::optional<std::string> next;
  if (const tomledit::Entry* e = table.find_entry(key)) {
    block = detached_comments(e->line_leading().view());
    if (block) next = table.next_value_key_after(key);
  }
  table.remove(key);
  if (!block) return std::nullopt;
  if (next) {
    if (tomledit::Entry* n = table.find_entry(*next)) {
      prepend_decor_comment(n->line_leading(), *block);
      return std::nullopt;
    }
  }
  return block;
}

}  // namespace comments

namespace {

// The header a block goes in front of: the first table after `position`, or the first of all.
tomledit::Table* header_after(tomledit::Document& doc, std::optional<std::int64_t> position) {
  auto p = comments::min_table_position(doc.root(), position.has_value(), position.value_or(0));
  return p ? comments::find_table_at_position_mut(doc.root(), *p) : nullptr;
}

void to_trailing(tomledit::Document& doc, std::string_view block) {
  doc.set_trailing(comments::join_comment_trailing(block, doc.trailing()));
}

}  // namespace

void Doc::splice_detached_after_table(std::optional<std::int64_t> position, std::string block) {
  Collected list;
  list.emplace_back(position, std::move(block));
  splice_removed_table_comments(std::move(list), std::nullopt, std::nullopt);
}

void Doc::splice_removed_table_comments(Collected list, std::optional<std::string> key_comment,
                                        std::optional<std::string> next_key) {
  if (key_comment) {
    tomledit::Entry* next = next_key ? doc.root().find_entry(*next_key) : nullptr;
    if (next) {
      comments::prepend_decor_comment(next->line_leading(), *key_comment);
    } else if (tomledit::Table* first = header_after(doc, std::nullopt)) {
      comments::prepend_decor_comment(first->decor().prefix, *key_comment);
    } else {
      to_trailing(doc, *key_comment);
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (!a.first || !b.first) return !a.first && b.first.has_value();
    return *a.first < *b.first;
  });
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    tomledit::Table* next = it->first ? header_after(doc, it->first) : nullptr;
    if (next) {
      comments::prepend_decor_comment(next->decor().prefix, it->second);
    } else {
      to_trailing(doc, it->second);
    }
  }
}

void Doc::remove_table(std::string_view name) {
  tomledit::Table& root = doc.root();
  const tomledit::Entry* entry = root.find_entry(name);
  if (!entry) return;
  std::optional<std::string> next = root.next_value_key_after(name);
  std::optional<std::string> key_comment;
  Collected list;
  if (entry->item.is_value()) {
    key_comment = comments::detached_comments(entry->line_leading().view());
  } else if (const tomledit::Table* table = entry->item.as_table()) {
    if (table->dotted()) key_comment = comments::detached_comments(entry->line_leading().view());
    comments::collect_detached_table_comments(*table, list);
  }
  root.remove(name);
  splice_removed_table_comments(std::move(list), std::move(key_comment), std::move(next));
}

void Doc::remove_subtable(std::string_view table, std::string_view sub) {
  tomledit::Item* top = doc.root().get(table);
  if (!top) return;
  Collected list;
  if (const tomledit::Table* t = top->as_table()) {
    const tomledit::Item* inner = t->get(sub);
    if (const tomledit::Table* s = inner ? inner->as_table() : nullptr) comments::collect_detached_table_comments(*s, list);
  }
  if (tomledit::TableLike* like = top->as_table_like()) like->remove(sub);
  splice_removed_table_comments(std::move(list), std::nullopt, std::nullopt);
}

void Doc::remove_key_in_table(std::initializer_list<std::string_view> path, std::string_view key) {
  doc.remove_key(path, key);
}

void Doc::remove_entry(std::string_view name, std::uint64_t index) {
  doc.remove_entry(name, static_cast<std::size_t>(index));
}

}  // namespace velloran_agent::rules
