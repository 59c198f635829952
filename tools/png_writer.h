// 8-bit RGB images as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace noctavel::tools {

// rgb: width x height pixels, three bytes each, rows packed. Written to a
// temporary file and renamed into place; throws ToolError on failure.
void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace noctavel::tools
