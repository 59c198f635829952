/*
 * Lists the processor levels the tests run kernels at. BuiltLevels counts 1 through kMaxCpuLevel,
 * RunnableLevels keeps those LevelRunnable accepts, and LevelName names levels 0 to 3, falling
 * back to "level" plus the number.
 */
#include "support/cpu_levels.h"

#include <iterator>

#include "base/cpu_level.h"

namespace noctavel::test {

std::vector<int> BuiltLevels() {
  std::vector<int> levels;
  for (int level = 1; level <= kMaxCpuLevel; ++level) levels.push_back(level);
  return levels;
}

std::vector<int> RunnableLevels() {
  std::vector<int> levels;
  for (int level : BuiltLevels())
    if (LevelRunnable(level)) levels.push_back(level);
  return levels;
}

bool LevelRunnable(int level) {
  // DetectCpuLevel runs once, on the first call; later calls reuse the stored level.
  static const int available = DetectCpuLevel();
  return level <= available;
}

std::string LevelName(int level) {
  static const char* const kNames[] = {"none", "SSE", "SSE3", "AVX2"};
  if (level >= 0 && level < static_cast<int>(std::size(kNames))) return kNames[level];
  return "level" + std::to_string(level);
}

std::string LevelParamName(const ::testing::TestParamInfo<int>& info) { return LevelName(info.param); }

}  // namespace noctavel::test
