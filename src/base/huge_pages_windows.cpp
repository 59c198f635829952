#include "base/huge_pages.h"

namespace noctavel {

// Large pages on Windows need a privilege that users do not hold; the
// plug-in's frames fit its pages well enough.
void AdviseHugePages(void*, size_t) {}

}  // namespace noctavel
