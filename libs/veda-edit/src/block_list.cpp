#include <dudo_veru/block_list.hpp>

#include <algorithm>

namespace dudo_veru {

BlockList::BlockList(std::vector<Block> blocks) {
  if (blocks.empty()) return;
  for (const Block& b : blocks) count(b, 1);
  data_ = std::make_shared<std::vector<Block>>(std::move(blocks));
}

BlockList::BlockList(std::size_t n, Block fill) { assign(n, fill); }

std::vector<BlockList::Block>& BlockList::own() {
  if (!data_) data_ = std::make_shared<std::vector<Block>>();
  else if (data_.use_count() > 1) data_ = std::make_shared<std::vector<Block>>(*data_);
  return *data_;
}

void BlockList::set(std::size_t i, Block b) {
  if ((*data_)[i] == b) return;
  Block& at = own()[i];
  count(at, -1);
  count(b, 1);
  at = b;
}

void BlockList::resize(std::size_t n, Block fill) {
  const std::size_t have = size();
  if (n > have) {
    insert(have, n - have, fill);
  } else if (n < have) {
    erase(n, have);
  }
}

void BlockList::assign(std::size_t n, Block fill) {
  clear();
  insert(0, n, fill);
}

void BlockList::insert(std::size_t at, std::size_t n, Block b) {
  if (n == 0) return;
  auto& v = own();
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), n, b);
  count(b, static_cast<std::ptrdiff_t>(n));
}

void BlockList::erase(std::size_t first, std::size_t last) {
  if (first >= last) return;
  auto& v = own();
  for (std::size_t i = first; i < last; ++i) count(v[i], -1);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(last));
}

void BlockList::clear() {
  data_.reset();
  kinds_ = {};
}

bool operator==(const BlockList& a, const BlockList& b) {
  if (a.size() != b.size()) return false;
  if (a.shares_with(b) || a.empty()) return true;
  if (a.kinds_ != b.kinds_) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const BlockList& a, const std::vector<BlockList::Block>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace dudo_veru
