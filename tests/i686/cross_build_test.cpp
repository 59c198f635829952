// The 32-bit build against the native one: every result that the build must
// not change (cross_build_digest.h) equals the native build's, group by group.
//
//   i686_cross_build_test --print-digest > native.txt   (native build)
//   NOCTAVEL_NATIVE_DIGEST=native.txt i686_cross_build_test
//
// Without NOCTAVEL_NATIVE_DIGEST the comparisons are skipped. Groups that need
// a higher processor level than this one are not computed; the test names
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "base/cpu_level.h"
#include "i686/cross_build_digest.h"

namespace noctavel::test {
namespace {

using Table = std::map<std::string, std::string>;  // key -> value, per group

// Lines are "group<TAB>key<TAB>value".
bool ReadDigest(const char* path, std::map<std::string, Table>& groups) {
  std::ifstream in(path);
  // False only when the file cannot be opened; an empty or malformed file still returns true with
  // no groups.
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    // Lines with fewer than two tabs, such as blank ones, are skipped. The value keeps everything
    // after the second tab, and a repeated key keeps the last value.
    if (a == std::string::npos || b == std::string::npos) continue;
    groups[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return true;
}

const std::vector<DigestLine>& Computed() {
  // Computed once and shared by every parameterised instance, so the whole digest runs a single
  // time per process.
  static const std::vector<DigestLine> lines = ComputeDigest(DetectCpuLevel());
  return lines;
}

class CrossBuild : public testing::TestWithParam<DigestGroup> {};

TEST_P(CrossBuild, GroupEqualsTheNativeBuild) {
  const DigestGroup& group = GetParam();
  const char* path = std::getenv("NOCTAVEL_NATIVE_DIGEST");
  if (path == nullptr) GTEST_SKIP() << "NOCTAVEL_NATIVE_DIGEST is not set";
  const int level = DetectCpuLevel();
  if (level < group.level)
    GTEST_SKIP() << group.name << " needs processor level " << group.level << ", this one has " << level;

  std::map<std::string, Table> native;
  ASSERT_TRUE(ReadDigest(path, native)) << "cannot read " << path;
  // operator[] inserts an empty table for an unknown group, which the next assertion then reports.
  const Table& expected = native[group.name];
  ASSERT_FALSE(expected.empty()) << "the native digest has no group " << group.name;

  int compared = 0, differing = 0;
  for (const DigestLine& line : Computed()) {
    if (line.group != group.name) continue;
    ++compared;
    const auto it = expected.find(line.key);
    if (it == expected.end()) {
      ADD_FAILURE() << group.name << " " << line.key << ": missing from the native digest";
      continue;
    }
    // differing counts every mismatch, but only the first 20 produce a failure message, keeping
    // the log short.
    if (it->second != line.value && ++differing <= 20)
      ADD_FAILURE() << group.name << " " << line.key << "\n  this build: " << line.value
                    << "\n  native:     " << it->second;
  }
  EXPECT_EQ(differing, 0) << group.name << ": " << differing << " of " << compared << " results differ";
  // compared counts this build's keys, so a key present only in the native digest makes the counts
  // differ even when every shared value matches.
  EXPECT_EQ(compared, static_cast<int>(expected.size())) << group.name << ": the builds computed different keys";
}

INSTANTIATE_TEST_SUITE_P(Groups, CrossBuild, testing::ValuesIn(DigestGroups()),
                         [](const testing::TestParamInfo<DigestGroup>& info) {
                           std::string name = info.param.name;
                           // Test names allow only letters, digits and underscores, so
                           // "kernels-sse3" becomes "kernels_sse3".
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace noctavel::test

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-digest") == 0) {
    // Writes exactly the tab-separated format ReadDigest parses, and only the groups this
    // processor's level computes.
    for (const auto& line : noctavel::test::ComputeDigest(noctavel::DetectCpuLevel()))
      std::printf("%s\t%s\t%s\n", line.group.c_str(), line.key.c_str(), line.value.c_str());
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
