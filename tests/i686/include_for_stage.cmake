# Included by scripts/stages/40-linux32-qemu.sh through CMAKE_PROJECT_INCLUDE:
# adds tests/i686/tests.cmake at the end of the configuration when
# tests/CMakeLists.txt does not include it itself.
function(noctavel_i686_tests_late)
  if(TARGET noctavel_test_support AND NOT TARGET i686_cross_build_test)
    find_package(GTest REQUIRED)
    include(${CMAKE_SOURCE_DIR}/tests/i686/tests.cmake)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL noctavel_i686_tests_late)
