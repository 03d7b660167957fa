#pragma once
// Per-scroller state of one runtime.
namespace veda::runtime::scroll::tables {

struct ScrollTables {
  bool pending = false;  // a scroll request waits for the next commit
};

}  // namespace veda::runtime::scroll::tables
