// The pixel of the host's YC images and of the engine's integer planes.
#pragma once

#include <cstdint>

// One pixel: luma 0 .. 4096 for black to white, chroma -2048 .. +2048, each a
// signed 16-bit value, in the order Y, Cb, Cr (6 bytes, no padding).
struct YcPixel {
  int16_t y;
  int16_t cb;
  int16_t cr;
};

static_assert(sizeof(YcPixel) == 6);
