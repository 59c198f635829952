# The YUV <-> YC conversions of the tool and the library.
if(TARGET noctavel_convert)
  noctavel_test(convert_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/yc_convert_test.cpp LIBS noctavel_convert)
endif()
