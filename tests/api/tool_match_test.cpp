// The C API against the noctavel tool: the same frames with the same
// settings give the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_util.h"
#include "pipeline/adaptive_state.h"
#include "pipeline/clip_fixtures.h"
#include "tool_process.h"

namespace noctavel::api::test {
namespace {

using noctavel::test::Rng;
using noctavel::test::StructuredClip;
using noctavel::tools::test::ParseYcRaw;
using noctavel::tools::test::ReadFile;
using noctavel::tools::test::RunTool;
using noctavel::tools::test::ScratchDir;
using noctavel::tools::test::WriteFile;
using noctavel::tools::test::YcRawBytes;

// For each case the tool is run on the clip file, and the same clip is streamed through the C API
// with the matching settings; the frames must be equal.
TEST(ApiToolMatch, YcStreamEqualsTheTool) {
  Rng rng(5);
  const int w = 52, h = 30, frames = 8;
  const Clip clip = StructuredClip(w, h, frames, rng);
  ScratchDir dir;
  WriteFile(dir / "in.ycraw", YcRawBytes(clip));
  // Each case pairs the tool's options with a change to the settings left by
  // noctavel_settings_init, and the two must describe the same settings. The first case, with no
  // options and no change, compares the defaults.
  struct Case {
    std::vector<std::string> args;
    void (*adjust)(noctavel_settings&);
  };
  std::vector<Case> cases = {
      {{}, [](noctavel_settings&) {}},
      {{"--frame", "2", "--nct-y", "14", "--dot-interference", "--hue", "-7"},
       [](noctavel_settings& s) {
         s.frame = 2;
         s.nct_y = 14;
         s.dot_interference = 1;
         s.hue = -7;
       }},
  };
  // The adaptive cases run only when the adaptive mode is built, so a build without it still
  // checks the exact mode.
  if (kAdaptiveModeBuilt) {
    cases.push_back({{"--adaptive"}, [](noctavel_settings& s) { s.mode = NOCTAVEL_MODE_ADAPTIVE; }});
    cases.push_back({{"--adaptive", "--noise", "6.5", "--frame", "2"}, [](noctavel_settings& s) {
                       s.mode = NOCTAVEL_MODE_ADAPTIVE;
                       s.noise = 6.5;
                       s.frame = 2;
                     }});
  }
  for (const Case& c : cases) {
    // Every run shares the quiet flag, two threads and the size as "52x30". The case's options
    // follow, and the input and output paths come last.
    std::vector<std::string> args = {"-q", "--threads", "2", "--size", std::to_string(w) + "x" + std::to_string(h)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir / "in.ycraw");
    args.push_back(dir / "out.ycraw");
    const auto result = RunTool(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    noctavel_settings s;
    noctavel_settings_init(&s);
    c.adjust(s);
    noctavel_format format;
    noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YC);
    // The joined options only label a failing case.
    std::string options;
    for (const std::string& a : c.args) options += " " + a;
    // The tool's output file is parsed back into frames of w x h and compared as a whole with the
    // API's stream over the same clip.
    EXPECT_TRUE(StreamOutput(format, &s, clip) == ParseYcRaw(ReadFile(dir / "out.ycraw"), w, h)) << "options:" << options;
  }
}

}  // namespace
}  // namespace noctavel::api::test
