// The caller's frames: the checks of a format and of an image, and the way
// between an image in the caller's pixel format and the engine's YC pixels
// (planar YUV through the conversions the tool uses, convert/yc_convert.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/yc_pixel.h"
#include "convert/yc_convert.h"
#include "noctavel.h"
#include "pipeline/denoiser.h"

namespace noctavel::api {

// A checked noctavel_format.
struct FrameLayout {
  int width = 0;
  int height = 0;
  noctavel_pixel_format pixel = NOCTAVEL_PIXEL_YC;
  YuvLayout yuv;  // planar formats: what the conversion needs
};

// Throws ApiError naming the first fault of *format.
FrameLayout CheckFormat(const noctavel_format* format);

// A frame of the layout held in memory as the caller's image gave it, its
// planes packed: what the library keeps of a pushed or read frame, converted
// to YC a strip at a time as the denoiser reaches it.
class HeldFrame final : public SourceFrame {
 public:
  explicit HeldFrame(const FrameLayout& layout);
  // Copies `image` (checked with CheckImage) in.
  void Fill(const noctavel_image& image);
  // An image over the held planes, for a caller's function to fill.
  const noctavel_image& Image() const { return image_; }
  void ToYc(YcPixel* dst, int stride, int x0, int x1) const override;
  // Writes the held frame into `image`.
  void CopyTo(const noctavel_image& image) const;
  // Columns x0 .. x1-1 (x0 even) of a YC frame, every row, into the held
  // planes: the conversion of the whole frame, a strip at a time.
  void FromYc(const YcPixel* src, int stride, int x0, int x1);

 private:
  FrameLayout layout_;
  std::vector<uint8_t> planes_[3];
  noctavel_image image_{};
};

// The checks of the caller's images of a layout.
class FrameChecker {
 public:
  explicit FrameChecker(const FrameLayout& layout) : layout_(layout) {}
  const FrameLayout& layout() const { return layout_; }
  // Throws ApiError when `image` cannot hold a frame of the layout: a null
  // pointer, a plane missing, a stride shorter than a row or misaligned.
  void CheckImage(const noctavel_image* image, const char* what) const;

 private:
  FrameLayout layout_;
};

// Plane p's size in samples, and the bytes of one of its samples (6 for a YC
// pixel, 1 or 2 for YUV).
struct PlaneSize {
  int width, height;
};
int PlaneCount(const FrameLayout& layout);
PlaneSize PlaneOf(const FrameLayout& layout, int p);
int SampleBytes(const FrameLayout& layout);

}  // namespace noctavel::api
