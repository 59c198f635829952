# Per-frame time of each adaptive kernel, the SIMD variants of each level
# against the references (x86-64 builds, where the mode exists).
if(NOT NOCTAVEL_I686)
  noctavel_bench(adaptive_bench SOURCES adaptive_bench.cpp LIBS noctavel_adaptive noctavel_wavelet noctavel_wavelet_kernels noctavel_base)
endif()
