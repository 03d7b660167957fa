#pragma once
// The writer of the editor's HTML dialect: blocks, nested marks, pills and directions.
#include <dudo_veru/text_edit.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace dudo_veru::html::serialize {

// The fragment for the byte range [start, end) of the model.
std::string serialize_html(const TextEdit& model, std::size_t start, std::size_t end);
// One paragraph range with its pills.
void serialize_inline(const TextEdit& model, std::size_t start, std::size_t end, std::string& out);
// A text range with its marks, never leaving a tag open across segments.
void serialize_marks(const TextEdit& model, std::size_t start, std::size_t end, std::string& out);
// The dir attribute text (" dir=\"rtl\"", " dir=\"ltr\"" or empty) for each written paragraph,
// all empty unless some non-code paragraph reads right to left.
std::vector<std::string> block_dirs(const TextEdit& model, const std::vector<model::ParagraphInfo>& written);

}  // namespace dudo_veru::html::serialize
