# The adaptive mode's kernels at every level against their scalar references.
if(NOT NOCTAVEL_I686)
  noctavel_test(adaptive_kernels_test
    SOURCES adaptive/kernels_test.cpp
    LIBS noctavel_adaptive)
endif()
