# Per-frame time of the temporal shrinkage, SSE kernels against the references.
noctavel_bench(temporal_bench SOURCES temporal_bench.cpp LIBS noctavel_temporal)
