#pragma once
// A double rounded to 32 bits, the same at every optimization level.

namespace rivi_rodu::raster {

// v rounded to the nearest float, as a double. g++ 12 at -O2 and above folds a vector of
// double→float→double conversions into nothing once its vectorizer pairs two such round
// trips (an x and a y), so the float passes through memory the optimizer cannot look into.
inline double round_f32(double v) {
  float f = static_cast<float>(v);
  __asm__("" : "+m"(f));
  return static_cast<double>(f);
}

}  // namespace rivi_rodu::raster
