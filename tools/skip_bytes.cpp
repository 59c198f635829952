/*
 * Skips input bytes: a regular file is moved on by a seek clamped to the bytes left in it,
 * anything else is read in chunks and dropped.
 */
#include "skip_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace noctavel::tools {

int64_t SkipBytes(std::FILE* file, int64_t count) {
  struct stat st {};
  const off_t at = ftello(file);
  if (at >= 0 && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    // At or past the end the clamp gives 0; a failed seek falls through to reading.
    const int64_t passed = std::clamp<int64_t>(st.st_size - at, 0, count);
    if (fseeko(file, passed, SEEK_CUR) == 0) return passed;
  }
  std::vector<char> sink(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t passed = 0;
  while (passed < count) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - passed, static_cast<int64_t>(sink.size())));
    const size_t got = std::fread(sink.data(), 1, want, file);
    passed += static_cast<int64_t>(got);
    if (got < want) break;
  }
  return passed;
}

}  // namespace noctavel::tools
