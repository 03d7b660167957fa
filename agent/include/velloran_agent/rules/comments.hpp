#pragma once
// Finding, joining and placing the comment blocks that outlive a removed item.
#include <tomledit/comments.hpp>
#include <tomledit/document.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <velloran_agent/rules/doc.hpp>

namespace velloran_agent::rules::comments {

using tomledit::detached_comments;
using tomledit::join_comment_prefix;
using tomledit::join_comment_trailing;
using tomledit::trim_trailing_blank_lines;

void prepend_decor_comment(tomledit::Text& part, std::string_view block);
// The first above the second.
std::optional<std::string> merge_detached_comments(std::optional<std::string> a, std::optional<std::string> b);
std::optional<std::string> next_value_key_after(const tomledit::TableLike& table, std::string_view key);
// The smallest header position of the tree, past `bound` when `after` is set.
std::optional<std::int64_t> min_table_position(const tomledit::Table& table, bool after, std::int64_t bound);
tomledit::Table* find_table_at_position_mut(tomledit::Table& table, std::int64_t position);
void collect_detached_table_comments(const tomledit::Table& table, Collected& list);
// Removes a key; gives back the detached block that found no later key of the table.
std::optional<std::string> remove_table_key(tomledit::Table& table, std::string_view key);

}  // namespace velloran_agent::rules::comments
