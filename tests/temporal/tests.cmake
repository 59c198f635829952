# Temporal shrinkage: the kernels against their references and against the
# closed forms, and the driver's window and calls.
noctavel_test(temporal_kernels_test
  SOURCES temporal/kernels_test.cpp temporal/model_test.cpp temporal/behaviour_test.cpp
  LIBS noctavel_temporal)
noctavel_test(temporal_shrinkage_test
  SOURCES temporal/shrinkage_test.cpp
  LIBS noctavel_temporal)
