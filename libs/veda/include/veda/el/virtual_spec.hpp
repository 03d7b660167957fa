#pragma once
// What a virtual list's element says about painting its growing rows.
namespace veda::el::virtual_list {

struct Spec {
  // The most a growing row's feather takes from the part of its layout it does not show yet.
  float scale = 1;
  bool operator==(const Spec&) const = default;
};

}  // namespace veda::el::virtual_list
