#pragma once
// A tree, its layout store and its memo cache, committed the way the measure step and apply
// do it, so flatten and memo reuse can be driven commit by commit.
#include <veda/el/el.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/store.hpp>

#include <string>
#include <utility>
#include <vector>

namespace veda::testing_rig {

namespace fl = runtime::commit::flatten;

struct FlattenRig {
  runtime::TreeState tree;
  veda_layout::LayoutStore store;
  memo::MemoCache cache;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;
  std::vector<runtime::commit::memo_reuse::ReuseSpan> spans;
  std::vector<runtime::commit::memo_reuse::PendingFlat> pending;
  bool root_dirty = false;
  float scale = 1;
  std::optional<zevo_zovi::color::Color> foreground;

  // One flatten run over the installed tree; the result is not installed.
  std::vector<runtime::Node> build(el::El root, bool reuse_paths = true) {
    store.begin_pass();
    auto scratch = fl::FlattenScratch::over(tree, &cache.flattened, cache.match_limit, reuse_paths);
    scratch.default_foreground = foreground;
    std::vector<runtime::Node> nodes;
    const auto [handle, changed] = fl::flatten_owned(std::move(root), fl::Incoming::root(scale), store, nodes, scratch);
    (void)handle;
    root_dirty = changed;
    store.finish_flatten();
    matches = std::move(scratch.matches);
    spans = std::move(scratch.moved);
    pending = std::move(scratch.pending);
    return nodes;
  }

  // Installs a built tree as apply would.
  void install(std::vector<runtime::Node> nodes) {
    // The end of a commit settles the touched list, as compaction does.
    for (std::uint32_t s : store.touched) store.slot_mut(s).child_word &= ~veda_layout::RetainedSlot::TOUCHED;
    store.touched.clear();
    tree.nodes = std::move(nodes);
    tree.index.rebuild(tree.nodes);
    cache.commit_flattened(tree.nodes, tree.nodes.size(), std::move(pending), std::move(spans), std::move(matches));
    pending.clear();
    spans.clear();
    matches.clear();
  }

  std::vector<runtime::Node>& commit(el::El root) {
    install(build(std::move(root)));
    return tree.nodes;
  }
};

// A memoised element: the record's root is the element itself, its children shared.
inline el::El memo_el(std::uint64_t tag, el::El root, std::vector<el::El> children) {
  auto shared = zevo_zovi::Rc<memo::built::Shared>::make();
  const_cast<memo::built::Shared&>(*shared).children = std::move(children);
  memo::built::Built inner;
  inner.tag = tag;
  inner.shared = shared;
  root.memo = zevo_zovi::Rc<memo::built::Built>::make(inner);
  memo::built::Built outer = inner;
  outer.root = root;
  el::El element = root;
  element.memo = zevo_zovi::Rc<memo::built::Built>::make(std::move(outer));
  return element;
}

inline std::vector<runtime::NodeId> ids_of(const std::vector<runtime::Node>& nodes) {
  std::vector<runtime::NodeId> out;
  for (const auto& n : nodes) out.push_back(n.id);
  return out;
}

inline std::vector<std::string> paths_of(const std::vector<runtime::Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path);
  return out;
}

}  // namespace veda::testing_rig
