noctavel_test(lowband_filter_test
  SOURCES lowband/lowband_filter_test.cpp lowband/lowband_window_test.cpp
  LIBS noctavel_lowband)
