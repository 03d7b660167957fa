#pragma once
// Remounting the rows of virtual lists without running the view: only rows that enter a
// window are built; every other node moves over from the kept tree with its layout slot.
#include <veda/el/el.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/types.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::commit::remount {

// One list's remount, planned before anything is built.
struct ListPlan {
  std::string path;
  std::vector<bool> quiet;  // per row of the new window
  std::vector<std::pair<std::size_t, el::El>> built_rows;
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> mounted_rows;  // key → node range
  zevo_zovi::Rc<el::virtual_rows::RowSource> source;
  std::size_t node = 0, node_end = 0;
  std::size_t start = 0, end = 0;
  float pad_top = 0, pad_bottom = 0;
  bool blocked = false;
};

// The remount's refusals: the new windows leave a viewport uncovered, or an entering row
// holds a virtual list of its own.
struct Uncovered {};
struct Abandoned {};
using Outcome = std::variant<Measured, Uncovered, Abandoned>;

// Moves kept nodes [first, end) to the end of `fresh`, their parents remapped through `map`
// and their layout slots re-keyed; stubs stay behind. The first node takes `quiet` as its
// quiet-entry flag.
void move_slice(std::vector<types::Node>& kept, std::size_t first, std::size_t end, std::vector<types::Node>& fresh,
                std::vector<std::size_t>& map, veda_layout::store::LayoutStore& store,
                std::vector<memo_reuse::ReuseSpan>& records, std::optional<bool> quiet);

}  // namespace veda::runtime::commit::remount
