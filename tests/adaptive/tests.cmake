# Adaptive mode: the scalar references of its own pieces (estimator accuracy on
# synthetic noise, the temporal mean, the 2-D shrinkage, the chroma steps).
noctavel_test(adaptive_ref_test
  SOURCES adaptive/adaptive_ref_test.cpp
  LIBS noctavel_adaptive noctavel_wavelet_kernels)
