#pragma once
// The row builder of a virtual list.
#include <veda/el/records.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veda::el::virtual_rows {

struct RowSource {
  RowSource();
  RowSource(const RowSource&);
  RowSource& operator=(const RowSource&);
  ~RowSource();

  Fn<std::string(States, std::size_t)> key;
  Fn<El(States, std::size_t)> build;
  std::size_t count = 0;
  std::optional<std::uint64_t> version;
};

}  // namespace veda::el::virtual_rows
