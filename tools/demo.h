// --demo: a generated standard-definition clip, noised, denoised and measured.
#pragma once

#include <string>

#include "segment_runner.h"

namespace noctavel::tools {

// Writes DIR/noisy.mkv, DIR/denoised.mkv and DIR/compare.png (a noisy and a
// denoised frame side by side) and prints the PSNR of both clips against the
// clean one. `frames` 0 means the default length. Returns the exit code: 1
// when the denoised clip is not closer to the clean one than the noisy clip.
int RunDemo(const std::string& dir, const RunSettings& settings, int frames, bool quiet);

}  // namespace noctavel::tools
