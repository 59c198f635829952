// The command line: the filter's settings under the names of its track bars
// and check boxes, with the plug-in's defaults and ranges, and the tool's own
// options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/settings.h"

namespace noctavel::tools {

// The engine's settings are the rows of pipeline/settings_table.h, each an
// option of its name; the rest are the tool's own.
struct Options {
  std::string input, output;
  Settings settings;
  int threads = 0;    // 0: every core
  bool range = false;  // --frames was given
  int64_t first = 0;
  int64_t last = -1;  // -1: to the end
  int rawWidth = 0, rawHeight = 0;
  bool quiet = false;
  bool hostConversion = false;   // the host's 8-bit YUV <-> YC formulas
  bool keepPixelFormat = false;  // H.264 keeps 4:2:2, 4:4:4 and 10-bit
  bool demo = false;
  bool fingerprint = false;  // --fingerprint (fingerprint.h)
  std::string demoDir = "noctavel-demo";
  int chunkFrames = 0;  // hidden: frames read per chunk (tests)
  int demoFrames = 0;   // hidden: length of the demo clip (tests)
};

// Parses argv into `options`. Returns -1 to go on, or the exit code after
// printing the help text or a one-line error.
int ParseOptions(int argc, char** argv, Options& options);

}  // namespace noctavel::tools
