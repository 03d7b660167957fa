#pragma once
// The growth setting that makes an element a growth stack; only its presence is read.
namespace veda::el {

struct GrowthSpec {
  bool operator==(const GrowthSpec&) const = default;
};

}  // namespace veda::el
