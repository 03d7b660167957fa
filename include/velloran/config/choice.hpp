#pragma once
// Plain enumerations written in config.toml as one exact lower-case spelling each.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velloran::config {

// Specialised per enumeration: TYPE_NAME for messages, SPELLINGS in declaration order.
template <class E>
struct ChoiceInfo;

template <class E>
concept Choice = requires {
  ChoiceInfo<E>::TYPE_NAME;
  ChoiceInfo<E>::SPELLINGS;
};

template <Choice E>
constexpr std::string_view spelling(E value) {
  return ChoiceInfo<E>::SPELLINGS[static_cast<std::size_t>(value)];
}

// The value spelt exactly so; no aliases, no case folding.
template <Choice E>
constexpr std::optional<E> from_spelling(std::string_view text) {
  const auto& names = ChoiceInfo<E>::SPELLINGS;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace velloran::config
