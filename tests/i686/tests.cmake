# Tests of the 32-bit builds; they run in every build and matter most on the
# emulated 32-bit processors of scripts/stages/40-linux32-qemu.sh.
#
# i686_x87_precision_test      double maths on the x87 unit rounds as IEEE double
# i686_emulated_processor_test the module's callbacks at the level it detects
#                              (NOCTAVEL_EXPECT_CPU_LEVEL pins the level)
# i686_cross_build_test        results equal the native build's
#                              (NOCTAVEL_NATIVE_DIGEST names its --print-digest output)
noctavel_test(i686_x87_precision_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x87_precision_test.cpp
  LIBS noctavel_headers)
noctavel_test(i686_emulated_processor_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emulated_processor_test.cpp
  LIBS noctavel_callbacks noctavel_memory_host)

# Its own main: --print-digest writes the digest instead of testing.
add_executable(i686_cross_build_test
  ${CMAKE_CURRENT_LIST_DIR}/cross_build_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cross_build_digest.cpp)
target_link_libraries(i686_cross_build_test PRIVATE noctavel_memory_host noctavel_test_support GTest::gtest)
add_test(NAME i686_cross_build_test COMMAND i686_cross_build_test)
