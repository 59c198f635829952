# The adaptive mode (x86-64 builds): its kernels at every level against
# their scalar references, the chroma estimator's statistic, the chroma
# planes' copy, the luma stage (decomposition, margin skip), and the mode
# through the engine.
if(NOT NOCTAVEL_I686)
  noctavel_test(adaptive_kernels_test
    SOURCES adaptive/kernels_test.cpp adaptive/noise_estimate_test.cpp
      adaptive/luma_stage_test.cpp
    LIBS noctavel_adaptive noctavel_wavelet_kernels)
  noctavel_test(adaptive_engine_test
    SOURCES adaptive/engine_test.cpp
    LIBS noctavel_memory_host noctavel_convert)
endif()
