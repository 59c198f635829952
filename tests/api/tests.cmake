# The public C library: its two shapes against the engine, its refusals of
# bad arguments, its output against the tool's, and what it exports.
if(TARGET noctavel_library)
  noctavel_test(api_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shapes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/errors_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/api_test_util.cpp
    LIBS noctavel_library noctavel_memory_host)
  target_include_directories(api_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  if(TARGET noctavel)
    noctavel_test(api_tool_match_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_match_test.cpp ${CMAKE_CURRENT_LIST_DIR}/planar_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/api_test_util.cpp
              ${CMAKE_CURRENT_SOURCE_DIR}/tools/tool_process.cpp
      LIBS noctavel_library noctavel_memory_host noctavel_tool_io)
    target_include_directories(api_tool_match_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tools)
    target_compile_definitions(api_tool_match_test PRIVATE NOCTAVEL_BINARY="$<TARGET_FILE:noctavel>")
    add_dependencies(api_tool_match_test noctavel)
  endif()

  add_test(NAME library_exports
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-exports.sh $<TARGET_FILE:noctavel_library>)
endif()
