#include <veda/a11y/text/long_field.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>

namespace veda::a11y::text::long_field {

bool a11y_uses_long_field(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& n = core.tree.nodes.at(index);
  if (!n.input || !n.text || !n.text_layout || n.input->secure || n.text->secure) return false;
  if (n.elision) return true;
  // Streaming paragraph flows join here with the paragraph layout's mark.
  const std::size_t model = n.input->edit ? n.input->edit->text.view().size() : 0;
  if (model > LONG_BYTES || n.text->text.size() > LONG_BYTES) return true;
  // The drawn-length checks need the text runs' layout reads, which are not built yet.
  return false;
}

}  // namespace veda::a11y::text::long_field
