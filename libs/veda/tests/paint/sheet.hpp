#pragma once
// The paint tests' window: its whole view is one function. Boxes are placed by their top-left
// corner so a test reads its geometry at a glance.
#include <veda/el/el.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <flexgrid/style.hpp>

#include <functional>

namespace paint_sheet {

struct Sheet {
  std::function<veda::el::El()> make;
};

inline veda::el::El sheet_view(Sheet& s, veda::runtime::cx::CxCore&) { return s.make(); }

inline veda::runtime::driver::RuntimeHooks<Sheet> sheet_hooks() {
  veda::runtime::driver::RuntimeHooks<Sheet> h;
  h.view = sheet_view;
  return h;
}

inline veda::el::El at(float x, float y, float w, float h) {
  veda::el::El e = veda::el::El().absolute(x, y);
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

}  // namespace paint_sheet
