#pragma once
// The pane's scrolling body. Stands in for the settings window's shared body until the window
// frame lands; it reports the content width the same way.
#include <veda/el/el.hpp>

#include <string_view>

namespace velloran_agent::map {

veda::el::El scroll_body(std::string_view key, veda::el::El content);

}  // namespace velloran_agent::map
