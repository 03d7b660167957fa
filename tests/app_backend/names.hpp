#pragma once
// The window the backend suites store and load.
#include <velloran/model.hpp>

namespace velloran::app::backend::testing_names {

inline const model::PhysicalWindowId WINDOW{{42, 1'700'000'000'000}, 7};

}  // namespace velloran::app::backend::testing_names
