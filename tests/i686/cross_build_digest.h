// Results that must not depend on the build: the same sources compiled for
// x86-64 (SSE2 maths) and for i686 (x87 maths outside the kernels) give them
// bit for bit. None passes through the reciprocal estimate, whose value
// differs between processors (and which an emulator computes exactly).
//
// Each line is "group key value": the derived parameters of every setting,
// the chroma gamma tables, the ringing filter taps, and for fixed inputs the
// outputs of the D4 kernels, the ringing row filter, the dot-interference
// reduction, the decomposition, the reconstruction and the output stage.
// The native build writes its lines to a file; the 32-bit build, running on
// an emulated processor, computes its own and compares.
#pragma once

#include <string>
#include <vector>

namespace noctavel::test {

struct DigestLine {
  std::string group;
  std::string key;
  std::string value;
};

// Every line this processor can compute: the groups that run SIMD code (or
// scalar code built with SSE) need level 1, the SSE3 variants level 2.
std::vector<DigestLine> ComputeDigest(int cpuLevel);

// The groups, in the order ComputeDigest emits them, with the level each needs.
struct DigestGroup {
  const char* name;
  int level;
};
const std::vector<DigestGroup>& DigestGroups();

}  // namespace noctavel::test
