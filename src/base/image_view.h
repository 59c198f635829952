// A view of an image in memory: the stages' image type.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base/yc_pixel.h"

namespace noctavel {

// `width` x `height` pixels starting at `data`, rows `stride` pixels apart.
// The view owns nothing.
template <typename Pixel>
struct ImageView {
  Pixel* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;

  Pixel* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
  Pixel& At(int x, int y) const { return Row(y)[x]; }

  // A writable view reads as a read-only one.
  operator ImageView<const Pixel>() const
    requires(!std::is_const_v<Pixel>)
  {
    return {data, width, height, stride};
  }
};

using YcView = ImageView<YcPixel>;
using ConstYcView = ImageView<const YcPixel>;

}  // namespace noctavel
