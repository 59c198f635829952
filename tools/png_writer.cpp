#include "png_writer.h"

#include <png.h>

#include <csetjmp>

#include "video_format.h"
#include "output_file.h"

namespace noctavel::tools {
namespace {

// Returns false when libpng reported an error. No object with a destructor
// lives in this frame, so the long jump back is sound.
bool Encode(std::FILE* file, int width, int height, const uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  OutputFile file(path);
  if (!Encode(file.file(), width, height, rgb.data())) throw ToolError("cannot write the PNG image '" + path + "'");
  file.Commit();
}

}  // namespace noctavel::tools
