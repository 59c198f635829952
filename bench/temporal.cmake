# Per-frame time of the temporal shrinkage, the SIMD kernels of each level
# against the references.
noctavel_bench(temporal_bench SOURCES temporal_bench.cpp LIBS noctavel_temporal noctavel_base)
