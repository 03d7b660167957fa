#pragma once
// SVG path data (the `d` attribute) read into a receiver, with arcs as conic segments.
#include <path_geometry/rect.hpp>
#include <string_view>

namespace rivi_rodu::icon::svg_path {

using path_geometry::Point;

// Receives absolute coordinates.
class Sink {
 public:
  virtual void move_to(Point p) = 0;
  virtual void line_to(Point p) = 0;
  virtual void quad_to(Point c, Point p) = 0;
  virtual void cubic_to(Point c1, Point c2, Point p) = 0;
  virtual void close() = 0;
  virtual void arc_to(bool large_arc, bool sweep, Point start, float rx, float ry, float rotation_deg,
                      Point end) = 0;

 protected:
  ~Sink() = default;
};

// A cursor over path text.
struct Lexer {
  std::string_view text;
  std::size_t pos = 0;

  // A number written as path data allows; false (position kept) when none is there or it
  // overflows a 32-bit float. Skips white space and one comma after it.
  bool number(float& out);
  void skip_ws();
  void skip_separator();
  bool at_end() const { return pos >= text.size(); }
};

// Delivers segments until the text ends (true) or an error stops it (false); what was
// delivered before an error stays delivered.
bool parse_into(std::string_view text, Sink& sink);

}  // namespace rivi_rodu::icon::svg_path
