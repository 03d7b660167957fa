#include <veda/el/el.hpp>
#include <veda/el/help.hpp>
#include <veda/el/rare.hpp>

namespace veda::el::help {

CowText help_words(std::string_view text) {
  if (text.find_first_of("\x1f\x1e") == std::string_view::npos) return CowText::borrowed(text);
  std::string out(text);
  for (char& c : out) {
    if (c == '\x1f')
      c = ' ';
    else if (c == '\x1e')
      c = '\n';
  }
  return CowText(std::move(out));
}

}  // namespace veda::el::help

namespace veda::el {

El& El::set_help(std::string text) & {
  if (text.empty() && !cold.present()) return *this;
  auto& rare = cold.deref_mut();
  if (text.empty())
    rare.help.reset();
  else
    rare.help = std::move(text);
  rare.help_reset = false;
  return *this;
}

El&& El::help(std::string text) && {
  set_help(std::move(text));
  return std::move(*this);
}

El&& El::tip_placement(std::uint8_t side) && {
  if (side > 3 && !cold.present()) return std::move(*this);
  cold.deref_mut().tip_placement = side > 3 ? 255 : side;
  return std::move(*this);
}

El&& El::default_help(bool asks) && {
  if (!asks && !cold.present()) return std::move(*this);
  cold.deref_mut().default_help = asks;
  return std::move(*this);
}

}  // namespace veda::el
