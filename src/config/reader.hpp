#pragma once
#include <velloran/config/config.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace velloran::config::reader {

// The document read strictly into its records; the reader's message on the first failure.
std::expected<RawConfig, std::string> read(std::string_view text);

}  // namespace velloran::config::reader
