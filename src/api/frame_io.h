// The caller's frames: the checks of a format and of an image, and the way
// between an image in the caller's pixel format and the engine's YC pixels
// (planar YUV through the conversions the tool uses, convert/yc_convert.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/yc_pixel.h"
#include "convert/yc_convert.h"
#include "noctavel.h"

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

// Moves frames between the caller's images and YC pixels, with the scratch
// planes of the conversion kept from frame to frame.
class FrameConverter {
 public:
  explicit FrameConverter(const FrameLayout& layout);
  const FrameLayout& layout() const { return layout_; }

  // Throws ApiError when `image` cannot hold a frame of the layout: a null
  // pointer, a plane missing, a stride shorter than a row or misaligned.
  void CheckImage(const noctavel_image* image, const char* what) const;
  // image -> width x height YC pixels, rows `dstStride` pixels apart.
  void Import(const noctavel_image& image, YcPixel* dst, int dstStride);
  // width x height YC pixels at stride width -> image.
  void Export(const YcPixel* src, const noctavel_image& image);
  // An image of the layout owned by the converter, packed rows, for a
  // caller's function to fill; valid until the converter goes.
  const noctavel_image& StagingImage();

 private:
  struct PlaneSize {
    int width, height;
  };
  PlaneSize PlaneOf(int p) const;
  int Planes() const { return layout_.pixel == NOCTAVEL_PIXEL_YC ? 1 : 3; }
  // Bytes of one sample of a plane: 6 for a YC pixel, 1 or 2 for YUV.
  int SampleBytes() const;

  FrameLayout layout_;
  std::vector<uint16_t> samples_[3];  // planar: the conversion's packed planes
  std::vector<YcPixel> yc_;           // planar: the conversion's YC frame
  std::vector<uint8_t> staging_[3];
  noctavel_image stagingImage_{};
};

}  // namespace noctavel::api
