noctavel_bench(lowband_bench SOURCES lowband_bench.cpp LIBS noctavel_lowband)
