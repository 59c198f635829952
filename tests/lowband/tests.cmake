noctavel_test(lowband_filter_test
  SOURCES lowband/lowband_filter_test.cpp lowband/lowband_window_test.cpp
  LIBS noctavel_lowband)
# The filter and its reference need SSE, and the test converts with the
# processor's SSE conversion: on i686 it runs on processors with SSE only.
noctavel_isa(SSE lowband/lowband_filter_test.cpp)
