// The processor levels the tests run kernels at: one list for every test
// program. A test parameterised by level runs each level this build has
// kernels for, and skips, visibly and with the reason, a level the processor
// running it lacks (the 32-bit tests run on emulated processors of every
// level).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noctavel::test {

// Levels 1 .. kMaxCpuLevel.
std::vector<int> BuiltLevels();
// The built levels this processor runs.
std::vector<int> RunnableLevels();
// True when this processor runs the kernels of `level`.
bool LevelRunnable(int level);
// "SSE", "SSE3", ...: the instruction set of a level's kernels.
std::string LevelName(int level);
// Names the instances of a suite parameterised by level after the level.
std::string LevelParamName(const ::testing::TestParamInfo<int>& info);

}  // namespace noctavel::test

// Skips the current test when the processor lacks `level`.
#define NOCTAVEL_SKIP_UNLESS_RUNNABLE(level)                                                      \
  do {                                                                                            \
    if (!::noctavel::test::LevelRunnable(level))                                                  \
      GTEST_SKIP() << "processor level " << (level) << " (" << ::noctavel::test::LevelName(level) \
                   << ") is not available on this processor";                                     \
  } while (0)
