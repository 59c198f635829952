/*
 * Checks the caller's format and image structs and moves pixels between caller images,
 * library-owned frames and the engine's YC pixel rows. CheckFormat turns a noctavel_format into a
 * FrameLayout. PlaneCount, PlaneOf and SampleBytes derive plane geometry from that layout, and
 * both FrameChecker and HeldFrame use them, so a checked image and a held frame agree on plane
 * sizes. HeldFrame owns tightly packed planes, copies them to or from caller images row by row,
 * and converts column ranges to and from YC.
 */
#include "api/frame_io.h"

#include <cstring>
#include <string>

#include "api/status.h"
#include "base/plane_geometry.h"

namespace noctavel::api {
namespace {

// Sizes a caller may put in noctavel_format's size field; CheckFormat and
// noctavel_format_init_sized both accept only an exact match with one of these.
constexpr size_t kFormatSizes[] = {sizeof(noctavel_format)};

// Chroma subsampling and depth of each planar format.
struct PlanarFormat {
  noctavel_pixel_format pixel;
  Chroma chroma;
  int bitDepth;
};
// NOCTAVEL_PIXEL_YC is absent here and is recognised separately in CheckFormat.
constexpr PlanarFormat kPlanarFormats[] = {
    {NOCTAVEL_PIXEL_YUV420P8, Chroma::k420, 8},  {NOCTAVEL_PIXEL_YUV422P8, Chroma::k422, 8},
    {NOCTAVEL_PIXEL_YUV444P8, Chroma::k444, 8},  {NOCTAVEL_PIXEL_YUV420P10, Chroma::k420, 10},
    {NOCTAVEL_PIXEL_YUV422P10, Chroma::k422, 10}, {NOCTAVEL_PIXEL_YUV444P10, Chroma::k444, 10},
};

}  // namespace

FrameLayout CheckFormat(const noctavel_format* given) {
  Require(given != nullptr, "format is NULL");
  bool known = false;
  for (size_t size : kFormatSizes) known = known || given->size == size;
  if (!known) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size " + std::to_string(given->size) +
                                              " is not one this library knows (fill the struct with "
                                              "noctavel_format_init)");
  }
  // The fields a smaller (older) layout lacks keep their defaults.
  noctavel_format copy;
  // The copy starts from library defaults, and then only given->size bytes are overwritten; that
  // size matched kFormatSizes, so the memcpy stays within copy.
  noctavel_format_init_sized(&copy, sizeof copy, 0, 0, 0);
  std::memcpy(&copy, given, given->size);
  const noctavel_format* format = &copy;
  const std::string size = std::to_string(format->width) + "x" + std::to_string(format->height);
  if (format->width < 1 || format->height < 1) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame size " + size + " is empty");
  // Width and height must each lie in 1 .. kLibraryMaxWidth or 1 .. kLibraryMaxHeight; an empty
  // frame is an invalid argument, an oversized one is unsupported.
  if (format->width > kLibraryMaxWidth || format->height > kLibraryMaxHeight) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "frame size " + size + " is larger than " + std::to_string(kLibraryMaxWidth) +
                                         "x" + std::to_string(kLibraryMaxHeight));
  }
  FrameLayout layout;
  layout.width = format->width;
  layout.height = format->height;
  layout.yuv.width = format->width;
  layout.yuv.height = format->height;
  // YC needs no table entry, so for it layout.yuv keeps its default chroma and depth.
  bool found = format->pixel_format == NOCTAVEL_PIXEL_YC;
  for (const PlanarFormat& p : kPlanarFormats) {
    if (format->pixel_format != p.pixel) continue;
    layout.yuv.chroma = p.chroma;
    layout.yuv.bitDepth = p.bitDepth;
    found = true;
  }
  if (!found) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "pixel format " + std::to_string(format->pixel_format) + " is not one this library knows");
  }
  layout.pixel = static_cast<noctavel_pixel_format>(format->pixel_format);
  if (format->field_order < NOCTAVEL_FIELD_PROGRESSIVE || format->field_order > NOCTAVEL_FIELD_MIXED) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "field order " + std::to_string(format->field_order) + " is not one of 0 .. 3");
  }
  // Any accepted order other than progressive, mixed included, marks the frame interlaced.
  layout.yuv.interlaced = format->field_order != NOCTAVEL_FIELD_PROGRESSIVE;
  if (format->yc_mapping != NOCTAVEL_MAPPING_CENTRED && format->yc_mapping != NOCTAVEL_MAPPING_HOST) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "YC mapping " + std::to_string(format->yc_mapping) + " is not 0 or 1");
  }
  layout.yuv.mapping = format->yc_mapping == NOCTAVEL_MAPPING_HOST ? YcMapping::kHost : YcMapping::kCentred;
  return layout;
}

int PlaneCount(const FrameLayout& layout) { return layout.pixel == NOCTAVEL_PIXEL_YC ? 1 : 3; }

PlaneSize PlaneOf(const FrameLayout& layout, int p) {
  // Plane 0 and the single YC plane are full size; chroma planes take the size ChromaWidth and
  // ChromaHeight derive from the subsampling.
  if (p == 0 || layout.pixel == NOCTAVEL_PIXEL_YC) return {layout.width, layout.height};
  return {ChromaWidth(layout.yuv), ChromaHeight(layout.yuv)};
}

int SampleBytes(const FrameLayout& layout) {
  if (layout.pixel == NOCTAVEL_PIXEL_YC) return int(sizeof(YcPixel));
  // Planar samples above 8 bits take two bytes, so 10-bit formats give 2 and 8-bit formats give 1.
  return layout.yuv.bitDepth > 8 ? 2 : 1;
}

void FrameChecker::CheckImage(const noctavel_image* image, const char* what) const {
  if (image == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(what) + " is NULL");
  const int bytes = SampleBytes(layout_);
  // Any sample wider than one byte, including YC whenever sizeof(YcPixel) exceeds 1, requires even
  // addresses and strides.
  const int align = bytes == 1 ? 1 : 2;
  for (int p = 0; p < PlaneCount(layout_); ++p) {
    const std::string plane = std::string(what) + ": plane " + std::to_string(p);
    // For example, a 1920-wide 10-bit plane 0 has rowBytes 3840, so its stride must be at least
    // 3840 and even. Padding past a row is allowed, and a negative stride always fails because
    // rowBytes is positive.
    const ptrdiff_t rowBytes = ptrdiff_t(PlaneOf(layout_, p).width) * bytes;
    if (image->data[p] == nullptr) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + " is NULL");
    if (image->stride[p] < rowBytes) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + ": stride " + std::to_string(image->stride[p]) +
                                                " is shorter than a row of " + std::to_string(rowBytes) + " bytes");
    }
    if (reinterpret_cast<uintptr_t>(image->data[p]) % align != 0 || image->stride[p] % align != 0) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, plane + " is not aligned to its 2-byte samples");
    }
  }
}

HeldFrame::HeldFrame(const FrameLayout& layout) : layout_(layout) {
  for (int p = 0; p < PlaneCount(layout_); ++p) {
    const PlaneSize size = PlaneOf(layout_, p);
    // Rows are packed with stride equal to the row's byte length, so the buffer holds exactly
    // rowBytes times height bytes; planes past PlaneCount stay empty.
    const size_t rowBytes = size_t(size.width) * size_t(SampleBytes(layout_));
    planes_[p].resize(rowBytes * size_t(size.height));
    image_.data[p] = planes_[p].data();
    image_.stride[p] = ptrdiff_t(rowBytes);
  }
}

namespace {

// Copies the rows of every plane of one image into another.
void CopyPlanes(const FrameLayout& layout, const noctavel_image& from, const noctavel_image& to) {
  for (int p = 0; p < PlaneCount(layout); ++p) {
    const PlaneSize size = PlaneOf(layout, p);
    const size_t rowBytes = size_t(size.width) * size_t(SampleBytes(layout));
    // Copying row by row lets source and destination strides differ, and only rowBytes per row is
    // written, so any padding in the destination is left untouched.
    for (int y = 0; y < size.height; ++y) {
      std::memcpy(static_cast<char*>(to.data[p]) + ptrdiff_t(y) * to.stride[p],
                  static_cast<const char*>(from.data[p]) + ptrdiff_t(y) * from.stride[p], rowBytes);
    }
  }
}

}  // namespace

void HeldFrame::Fill(const noctavel_image& image) { CopyPlanes(layout_, image, image_); }

void HeldFrame::CopyTo(const noctavel_image& image) const { CopyPlanes(layout_, image_, image); }

// Fills columns x0 up to but not including x1 of every row of dst, whose stride counts YcPixel
// units; the held YC plane is indexed with stride layout_.width because its rows are packed.
void HeldFrame::ToYc(YcPixel* dst, int stride, int x0, int x1) const {
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) {
    const YcPixel* src = reinterpret_cast<const YcPixel*>(planes_[0].data());
    for (int y = 0; y < layout_.height; ++y) {
      std::memcpy(dst + size_t(y) * size_t(stride) + x0, src + size_t(y) * size_t(layout_.width) + x0,
                  size_t(x1 - x0) * sizeof(YcPixel));
    }
  } else if (layout_.yuv.bitDepth > 8) {
    // Samples above 8 bits are stored as 16-bit values, so the byte planes are read as uint16_t
    // before conversion.
    const uint16_t* const planes[3] = {reinterpret_cast<const uint16_t*>(planes_[0].data()),
                                       reinterpret_cast<const uint16_t*>(planes_[1].data()),
                                       reinterpret_cast<const uint16_t*>(planes_[2].data())};
    YuvToYc(layout_.yuv, planes, dst, stride, x0, x1);
  } else {
    const uint8_t* const planes[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    YuvToYc(layout_.yuv, planes, dst, stride, x0, x1);
  }
}

// The inverse of ToYc: only columns x0 up to but not including x1 are written, and the rest of
// each held row keeps its earlier contents.
void HeldFrame::FromYc(const YcPixel* src, int stride, int x0, int x1) {
  if (layout_.pixel == NOCTAVEL_PIXEL_YC) {
    YcPixel* dst = reinterpret_cast<YcPixel*>(planes_[0].data());
    for (int y = 0; y < layout_.height; ++y) {
      std::memcpy(dst + size_t(y) * size_t(layout_.width) + x0, src + size_t(y) * size_t(stride) + x0,
                  size_t(x1 - x0) * sizeof(YcPixel));
    }
  } else if (layout_.yuv.bitDepth > 8) {
    uint16_t* const planes[3] = {reinterpret_cast<uint16_t*>(planes_[0].data()),
                                 reinterpret_cast<uint16_t*>(planes_[1].data()),
                                 reinterpret_cast<uint16_t*>(planes_[2].data())};
    YcToYuv(layout_.yuv, src, planes, stride, x0, x1);
  } else {
    uint8_t* const planes[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    YcToYuv(layout_.yuv, src, planes, stride, x0, x1);
  }
}

}  // namespace noctavel::api

using namespace noctavel::api;

// Builds the struct locally and then copies only size bytes out, so a caller's struct of an
// accepted size is never written past its end.
extern "C" noctavel_status noctavel_format_init_sized(noctavel_format* format, size_t size, int32_t width,
                                                      int32_t height, int32_t pixel_format) {
  return Guarded(__func__, [&] {
    Require(format != nullptr, "format is NULL");
    bool known = false;
    for (size_t s : kFormatSizes) known = known || size == s;
    if (!known) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "format size " + std::to_string(size) + " is not one this library knows");
    noctavel_format f;
    // Zeroing first gives every field not set below, and any padding, a value of zero.
    std::memset(&f, 0, sizeof f);
    f.size = size;
    f.width = width;
    f.height = height;
    f.pixel_format = pixel_format;
    // New formats default to progressive with the centred YC mapping; the caller changes these
    // fields after init if needed.
    f.field_order = NOCTAVEL_FIELD_PROGRESSIVE;
    f.yc_mapping = NOCTAVEL_MAPPING_CENTRED;
    std::memcpy(format, &f, size);
    return NOCTAVEL_OK;
  });
}
