noctavel_bench(pipeline_bench SOURCES pipeline_bench.cpp LIBS noctavel_host)
