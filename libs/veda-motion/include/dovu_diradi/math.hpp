#pragma once
// Single-precision exp, sin and cos of our own, so samples agree bit for bit on every
// platform (libm differs between systems in the last place).
namespace dovu_diradi::math {

// 0 below -87, +inf above 88.
float exp(float y);
float sin(float y);
float cos(float y);

}  // namespace dovu_diradi::math
