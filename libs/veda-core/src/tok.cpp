#include <zevo_zovi/tok.hpp>

namespace zevo_zovi::tok {
namespace {

struct BaseSlot {
  float l;
  float c;
  float alpha;
};

// Light and dark coordinates per slot; hue 265 wherever chroma is not zero.
constexpr BaseSlot LIGHT[16] = {
    {0.958f, 0.004f, 1}, {1, 0, 1},        {0, 0, 0.10f},        {0.225f, 0.006f, 1},
    {0.50f, 0.010f, 1},  {0, 0, 0.13f},    {0.20f, 0.010f, 0.13f}, {0.20f, 0.010f, 0.24f},
    {1, 0, 1},           {1, 0, 1},        {0.20f, 0.010f, 0.07f}, {0.20f, 0.010f, 0.12f},
    {0.20f, 0.020f, 0.16f}, {0.20f, 0.020f, 0.07f}, {0.20f, 0.020f, 0.20f}, {0.20f, 0.020f, 0.30f},
};
constexpr BaseSlot DARK[16] = {
    {0.185f, 0.004f, 1}, {0.232f, 0.005f, 1}, {1, 0, 0.05f},  {0.955f, 0.003f, 1},
    {0.72f, 0.008f, 1},  {1, 0, 0.055f},      {1, 0, 0.05f},  {1, 0, 0.085f},
    {0.43f, 0.006f, 1},  {0.985f, 0, 1},      {1, 0, 0.016f}, {1, 0, 0.03f},
    {0, 0, 0.42f},       {0, 0, 0.28f},       {0, 0, 0.30f},  {0, 0, 0.30f},
};

struct AccentStep {
  float dl;
  float c;
  float h;
};
constexpr AccentStep ACCENTS[6] = {
    {0, 0.17f, 256}, {0, 0.18f, 300}, {0.02f, 0.19f, 357}, {0.08f, 0.16f, 58}, {0.04f, 0.16f, 152}, {-0.02f, 0.012f, 265},
};

}  // namespace

BaseColors theme(bool dark) {
  const BaseSlot* table = dark ? DARK : LIGHT;
  BaseColors out;
  for (int i = 0; i < 16; ++i) out.slots[i] = color::oklcha(table[i].l, table[i].c, 265, table[i].alpha);
  return out;
}

Color accent(std::uint32_t index, bool dark) {
  const AccentStep& k = ACCENTS[index % 6];
  const float base = dark ? 0.66f : 0.6f;
  return color::oklch(base + k.dl, k.c, k.h);
}

}  // namespace zevo_zovi::tok
