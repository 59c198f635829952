// --fingerprint: one line that tells whether two machines compute the same
// bytes.
//
// The filter's arithmetic goes through the processor's reciprocal estimate,
// whose low bits differ between processor makers, and through kernels whose
// additions are grouped differently at each level; the chroma gamma table
// comes from the C library's pow. Outputs of two installs can therefore be
// joined only when their fingerprints at the same level agree.
#pragma once

namespace noctavel::tools {

// Runs the engine at `cpuLevel` (-1: the processor's level) over a fixed,
// generated clip with two sets of settings that between them reach every
// stage, and prints to standard output
//   fingerprint level=L max-level=M hash=H
// L the level run, M the highest level this processor runs, H sixteen hex
// digits of a hash of every output pixel. Returns the exit code.
int PrintFingerprint(int cpuLevel);

}  // namespace noctavel::tools
