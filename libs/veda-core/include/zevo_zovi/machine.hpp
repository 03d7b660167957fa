#pragma once
// The effect list of the framework's pure state machines: a step returns the effects to
// carry out, in order. Up to two stay inline; a third moves them to the heap.
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zevo_zovi::machine {

template <class E>
class EffectsIter;

template <class E>
class Effects {
 public:
  struct Two {
    E first;
    E second;
  };

  Effects() = default;

  void push(E effect) {
    switch (list_.index()) {
      case 0:
        list_.template emplace<1>(std::move(effect));
        break;
      case 1: {
        E first = std::move(std::get<1>(list_));
        list_.template emplace<2>(Two{std::move(first), std::move(effect)});
        break;
      }
      case 2: {
        Two two = std::move(std::get<2>(list_));
        std::vector<E> heap;
        heap.reserve(3);
        heap.push_back(std::move(two.first));
        heap.push_back(std::move(two.second));
        heap.push_back(std::move(effect));
        list_.template emplace<3>(std::move(heap));
        break;
      }
      default:
        std::get<3>(list_).push_back(std::move(effect));
    }
  }

  std::size_t size() const {
    switch (list_.index()) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 2;
      default: return std::get<3>(list_).size();
    }
  }
  bool empty() const { return list_.index() == 0; }
  bool on_heap() const { return list_.index() == 3; }

  // Consumes the list, yielding effects in push order.
  EffectsIter<E> into_iter() && { return EffectsIter<E>(std::move(*this)); }

 private:
  friend class EffectsIter<E>;
  std::variant<std::monostate, E, Two, std::vector<E>> list_;
};

template <class E>
class EffectsIter {
 public:
  explicit EffectsIter(Effects<E> effects) : effects_(std::move(effects)) {}

  std::optional<E> next() {
    auto& list = effects_.list_;
    switch (list.index()) {
      case 1:
        if (at_ == 0) return at_++, std::move(std::get<1>(list));
        return std::nullopt;
      case 2:
        if (at_ == 0) return at_++, std::move(std::get<2>(list).first);
        if (at_ == 1) return at_++, std::move(std::get<2>(list).second);
        return std::nullopt;
      case 3:
        if (at_ < std::get<3>(list).size()) return std::move(std::get<3>(list)[at_++]);
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

 private:
  Effects<E> effects_;
  std::size_t at_ = 0;
};

}  // namespace zevo_zovi::machine
