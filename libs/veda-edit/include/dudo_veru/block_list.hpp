#pragma once
// The paragraph blocks of a model, one per paragraph. Copies share one buffer until one of
// them writes, so an undo record takes the list without copying it, and the list counts its
// blocks by kind, so a keystroke learns whether the text is all paragraphs or holds code
// without reading the list.
#include <rivi_rodu/block.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace dudo_veru {

class BlockList {
 public:
  using Block = rivi_rodu::block::Block;
  using value_type = Block;
  using const_iterator = const Block*;
  using iterator = const Block*;

  BlockList() = default;
  BlockList(std::vector<Block> blocks);  // NOLINT(google-explicit-constructor): a list is a vector
  BlockList(std::initializer_list<Block> blocks) : BlockList(std::vector<Block>(blocks)) {}
  BlockList(std::size_t count, Block fill);
  BlockList(const BlockList&) = default;
  BlockList& operator=(const BlockList&) = default;
  // A list moved from is empty, its counts too.
  BlockList(BlockList&& other) noexcept : data_(std::move(other.data_)), kinds_(std::exchange(other.kinds_, {})) {}
  BlockList& operator=(BlockList&& other) noexcept {
    data_ = std::move(other.data_);
    kinds_ = std::exchange(other.kinds_, {});
    return *this;
  }

  std::size_t size() const { return data_ ? data_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Block& operator[](std::size_t i) const { return (*data_)[i]; }
  const Block& back() const { return data_->back(); }
  const Block* begin() const { return data_ ? data_->data() : nullptr; }
  const Block* end() const { return begin() + size(); }
  std::span<const Block> span() const { return {begin(), size()}; }
  operator std::span<const Block>() const { return span(); }  // NOLINT(google-explicit-constructor)
  std::vector<Block> to_vector() const { return {begin(), end()}; }

  // Every block is a paragraph (kind 0).
  bool all_paragraphs() const { return kinds_[0] == size(); }
  // How many blocks have the kind; kinds from 8 on are counted together under 8.
  std::size_t count_of(std::uint8_t kind) const { return kinds_[kind < 8 ? kind : 8]; }
  // The two hold one buffer, so they are equal without a look at the blocks.
  bool shares_with(const BlockList& other) const { return data_ == other.data_; }

  // Writes that change nothing leave a shared buffer shared.
  void set(std::size_t i, Block b);
  void resize(std::size_t count, Block fill = {});
  void assign(std::size_t count, Block fill);
  void insert(std::size_t at, std::size_t count, Block b);
  void erase(std::size_t first, std::size_t last);
  void push_back(Block b) { insert(size(), 1, b); }
  void clear();

  friend bool operator==(const BlockList& a, const BlockList& b);
  friend bool operator==(const BlockList& a, const std::vector<Block>& b);

 private:
  std::vector<Block>& own();
  void count(const Block& b, std::ptrdiff_t by) {
    kinds_[b.kind < 8 ? b.kind : 8] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kinds_[b.kind < 8 ? b.kind : 8]) + by);
  }

  std::shared_ptr<std::vector<Block>> data_;
  std::array<std::size_t, 9> kinds_{};
};

}  // namespace dudo_veru
