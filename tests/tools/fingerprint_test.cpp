// noctavel --fingerprint: the one line that noctavel-batch compares between
// workers. It must name the level actually run, tell apart levels whose
// arithmetic differs (a mixed cluster would not join into one clip's bytes)
// and be the same on every run at a level.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/cpu_level.h"
#include "tool_process.h"

namespace noctavel::tools::test {
namespace {

struct Fingerprint {
  int level = -1, maxLevel = -1;
  std::string hash;
};

// Exactly "fingerprint level=L max-level=M hash=H\n", H sixteen hex digits.
Fingerprint Parse(const ToolResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Fingerprint f;
  char hash[17] = {};
  int consumed = 0;
  const bool matched = std::sscanf(r.out.c_str(), "fingerprint level=%d max-level=%d hash=%16[0-9a-f]%n", &f.level,
                                   &f.maxLevel, hash, &consumed) == 3 &&
                       std::strlen(hash) == 16 && r.out.substr(static_cast<size_t>(consumed)) == "\n";
  EXPECT_TRUE(matched) << "output: '" << r.out << "'";
  if (!matched) return {};
  f.hash = hash;
  return f;
}

TEST(NoctavelFingerprint, NamesTheLevelRunAndTellsLevelsApart) {
  const int detected = DetectCpuLevel();
  if (detected < 1) GTEST_SKIP() << "this processor has no usable SSE";
  const Fingerprint automatic = Parse(RunTool({"--fingerprint"}));
  EXPECT_EQ(automatic.level, detected);
  EXPECT_EQ(automatic.maxLevel, detected);

  std::map<int, std::string> hashOf;
  for (int level = 1; level <= detected; ++level) {
    const Fingerprint f = Parse(RunTool({"--fingerprint", "--cpu-level", std::to_string(level)}));
    EXPECT_EQ(f.level, level);
    EXPECT_EQ(f.maxLevel, detected);
    // Same on a second run, and with settings on the command line, which the
    // fingerprint ignores.
    const Fingerprint again = Parse(RunTool({"--nct-y", "3", "--anime", "--threads", "3", "--fingerprint", "--cpu-level",
                                            std::to_string(level)}));
    EXPECT_EQ(again.hash, f.hash) << "level " << level;
    hashOf[level] = f.hash;
    if (level == detected) {
      EXPECT_EQ(f.hash, automatic.hash);
    }
  }
  // The SSE and SSE3 kernels group their additions differently, so the two
  // levels differ in the last bits and their parts would not join.
  if (detected >= 2) {
    EXPECT_NE(hashOf[1], hashOf[2]);
  }
}

TEST(NoctavelFingerprint, TakesNoClipAndNoLevelAboveTheProcessors) {
  const ToolResult withClip = RunTool({"--fingerprint", "in.y4m"});
  EXPECT_EQ(withClip.exitCode, 2);
  EXPECT_NE(withClip.err.find("--fingerprint takes no INPUT or OUTPUT"), std::string::npos) << withClip.err;
  EXPECT_TRUE(withClip.out.empty());
  if (DetectCpuLevel() < 2) {
    const ToolResult above = RunTool({"--fingerprint", "--cpu-level", "2"});
    EXPECT_EQ(above.exitCode, 1);
    EXPECT_NE(above.err.find("CPU level 2 is not available"), std::string::npos) << above.err;
  }
}

}  // namespace
}  // namespace noctavel::tools::test
